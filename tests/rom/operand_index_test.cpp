#include "rom/scan/operand_index.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <unordered_set>
#include <string>

#include "noise_bytes.h"

namespace tc {
namespace {

std::span<const uint8_t> Span(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

uint32_t ValueAt(const std::string& s, uint64_t at, const OperandForm& f) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < f.bytes; ++i) {
        const uint8_t b = static_cast<uint8_t>(s[at + (f.bigEndian ? i : f.bytes - 1 - i)]);
        v = v << 8 | b;
    }
    return v;
}

// Every place of each value asked, one look at a place at a time.
std::map<std::pair<size_t, uint32_t>, std::vector<uint32_t>> Slowly(
    const std::string& s, const std::vector<OperandForm>& forms,
    const std::vector<std::pair<uint8_t, uint32_t>>& asked) {
    std::map<std::pair<size_t, uint32_t>, std::vector<uint32_t>> out;
    std::vector<std::unordered_set<uint32_t>> values(forms.size());
    for (const auto& [form, value] : asked) {
        values[form].insert(value);
        out[{form, value}];
    }
    for (size_t f = 0; f < forms.size(); ++f) {
        const OperandForm& form = forms[f];
        for (uint64_t at = 0; at + form.bytes <= s.size(); at += form.align) {
            if (form.Filtered() && (at == 0 || !form.Allows(static_cast<uint8_t>(s[at - 1])))) continue;
            const uint32_t v = ValueAt(s, at, form);
            if (values[f].count(v)) out[{f, v}].push_back(static_cast<uint32_t>(at));
        }
    }
    return out;
}

uint32_t Width(const OperandForm& f) { return f.bytes == 4 ? ~0u : (1u << 8 * f.bytes) - 1; }

std::vector<OperandForm> Forms() {
    std::vector<OperandForm> forms(6);
    forms[1].bigEndian = true;
    forms[2].bytes = 3;
    forms[2].Allow(0xBF).Allow(0x22);
    forms[3].bytes = 4;
    forms[3].align = 4;
    forms[4].bytes = 4;
    forms[4].bigEndian = true;
    forms[4].align = 2;
    forms[4].Allow(0xF9);
    forms[5].bytes = 3;
    forms[5].bigEndian = true;
    forms[0].Allow(0xBD).Allow(0xB9).Allow(0x21);
    return forms;
}

TEST(OperandIndex, FindsWhatALookAtEveryPlaceFinds) {
    // Few byte values, so that values repeat and filters pass often; past
    // the stretch of a megabyte the index reads at a time.
    std::mt19937 rng(7);
    std::string s(0x100103, '\0');
    for (char& c : s) c = static_cast<char>("\xBD\xB9\x21\xBF\xF9\x00\x10\x08\x01"[rng() % 9]);
    const std::vector<OperandForm> forms = Forms();
    OperandIndex index;
    for (const OperandForm& f : forms) index.AddForm(f);
    // Values taken from the file, and some it may not hold.
    std::vector<std::pair<uint8_t, uint32_t>> asked;
    for (int k = 0; k < 300; ++k) {
        const uint8_t form = static_cast<uint8_t>(rng() % forms.size());
        const uint64_t at = k == 0 ? s.size() - 4 : rng() % (s.size() - 4);
        const uint32_t value = k % 3 ? ValueAt(s, at, forms[form])
                                     : static_cast<uint32_t>(rng()) & Width(forms[form]);
        asked.push_back({form, value});
        index.Ask(form, value);
        index.Ask(form, value);  // twice is once
    }
    // Enough 16-bit values for a table of all of them.
    for (uint32_t v = 7; v < 0x10000; v += 31) {
        asked.push_back({1, v});
        index.Ask(1, v);
    }
    OperandLimits all;
    all.perValue = UINT32_MAX;
    all.places = UINT64_MAX;
    ASSERT_TRUE(index.Build(Span(s), all));
    const auto places = Slowly(s, forms, asked);
    for (const auto& [form, value] : asked) {
        SCOPED_TRACE(std::to_string(form) + ": " + std::to_string(value));
        const std::vector<uint32_t>& want = places.at({form, value});
        const auto got = index.Where(form, value);
        EXPECT_EQ(std::vector<uint32_t>(got.begin(), got.end()), want);
        EXPECT_EQ(index.Seen(form, value), want.size());
    }
    // Nothing for what was not asked.
    EXPECT_EQ(index.Where(5, 0xABCDEF).size(), 0u);
    EXPECT_EQ(index.Seen(5, 0xABCDEF), 0u);
}

TEST(OperandIndex, EndsOfTheFileAndOfTheFilters) {
    const std::string s("\xBD\x34\x12\x00\xBD\x34\x12", 7);
    OperandIndex index;
    OperandForm after;
    after.Allow(0xBD);
    const auto filtered = index.AddForm(after);
    const auto any = index.AddForm(OperandForm{});
    OperandForm wide;
    wide.bytes = 4;
    const auto four = index.AddForm(wide);
    index.Ask(filtered, 0x1234);
    index.Ask(any, 0x34BD);      // at 0: no byte before, none needed
    index.Ask(four, 0x1234BD00);  // would need a byte past the end at 3
    index.Ask(four, 0x001234BD);
    ASSERT_TRUE(index.Build(Span(s)));
    EXPECT_EQ(std::vector<uint32_t>(index.Where(filtered, 0x1234).begin(), index.Where(filtered, 0x1234).end()),
              (std::vector<uint32_t>{1, 5}));
    EXPECT_EQ(index.Where(any, 0x34BD).size(), 2u);
    EXPECT_EQ(index.Where(four, 0x001234BD).size(), 1u);
    EXPECT_EQ(index.Where(four, 0x1234BD00).size(), 1u);  // at 3: the last four bytes
    // A value wider than its form is taken in its width.
    EXPECT_EQ(index.Where(filtered, 0x51234).size(), 2u);
    // Asking after the pass changes nothing.
    index.Ask(filtered, 0x0012);
    EXPECT_EQ(index.Seen(filtered, 0x0012), 0u);
}

TEST(OperandIndex, RefusesFormsItCannotRead) {
    for (auto [bytes, align] : {std::pair{1, 1}, std::pair{5, 1}, std::pair{2, 3}, std::pair{4, 8}}) {
        OperandIndex index;
        OperandForm f;
        f.bytes = static_cast<uint8_t>(bytes);
        f.align = static_cast<uint8_t>(align);
        index.Ask(index.AddForm(f), 1);
        EXPECT_FALSE(index.Build(Span(std::string(16, '\1')))) << bytes << " " << align;
    }
}

// All bytes one value, or rising words: one value in every place, kept up
// to the limits and counted in full; the memory the same whatever the size.
TEST(OperandIndex, HostileFilesStayWithinTheLimits) {
    std::string rising;
    for (uint32_t k = 0; k < 0x100000; ++k) rising += std::string{static_cast<char>(k & 0xFF), static_cast<char>(k >> 8 & 0xFF)};
    struct File {
        const char* name;
        std::string bytes;
    } files[] = {{"all 80, 1 MB", std::string(0x100000, '\x80')},
                 {"all 80, 4 MB", std::string(0x400000, '\x80')},
                 {"rising words, 2 MB", rising}};
    OperandLimits limits;
    limits.perValue = 64;
    limits.places = 5000;
    size_t memory = 0;
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        OperandIndex index;
        const auto le16 = index.AddForm(OperandForm{});
        OperandForm be32;
        be32.bytes = 4;
        be32.bigEndian = true;
        const auto wide = index.AddForm(be32);
        for (uint32_t v = 0; v < 0x10000; v += 0x101) index.Ask(le16, v);
        index.Ask(le16, 0x8080);
        index.Ask(wide, 0x80808080);
        ASSERT_TRUE(index.Build(Span(f.bytes), limits));
        size_t kept = 0;
        for (uint32_t v = 0; v < 0x10000; v += 0x101) {
            EXPECT_LE(index.Where(le16, v).size(), limits.perValue);
            kept += index.Where(le16, v).size();
        }
        EXPECT_LE(kept + index.Where(wide, 0x80808080).size(), limits.places);
        if (f.bytes[0] == '\x80') {
            EXPECT_EQ(index.Seen(le16, 0x8080), f.bytes.size() - 1);
            EXPECT_EQ(index.Seen(wide, 0x80808080), f.bytes.size() - 3);
            EXPECT_FALSE(index.Complete(le16, 0x8080));
            if (memory == 0) memory = index.MemoryBytes();
            EXPECT_EQ(index.MemoryBytes(), memory);
        } else {
            // Each word value comes once in 64 KB at an even place, and
            // once at an odd one where two words join.
            EXPECT_EQ(index.Seen(le16, 0x0303), 16u + 16u);
        }
        EXPECT_LT(index.MemoryBytes(), size_t{2} << 20);
    }
}

TEST(OperandIndex, ManyValuesAtOnce) {
    const std::string s = test::Noise(0x200000, 31);
    OperandIndex index;
    OperandForm le32;
    le32.bytes = 4;
    const auto form = index.AddForm(le32);
    // Every fourth place's value, and as many that are nowhere.
    for (uint64_t at = 0; at + 4 <= s.size(); at += 64) {
        index.Ask(form, ValueAt(s, at, le32));
        index.Ask(form, ValueAt(s, at, le32) ^ 0x5A5A0000);
    }
    ASSERT_TRUE(index.Build(Span(s)));
    for (uint64_t at = 0; at + 4 <= s.size(); at += 64 * 97) {
        const auto where = index.Where(form, ValueAt(s, at, le32));
        EXPECT_NE(std::find(where.begin(), where.end(), at), where.end()) << at;
    }
}

}  // namespace
}  // namespace tc
