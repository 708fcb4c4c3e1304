// CSV, TSV and JSON: golden bytes for a small table with a repeated and an
// out-of-order pointer, and the same outputs parsed back.
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <tuple>

#include "batch/table_formats.h"
#include "text/json_writer.h"
#include "batch_test_support.h"

namespace tc::test {
namespace {

// 8012 and 8A40 in order, 8012 again, 7FF0 below the strip amount (its
// start wraps up to 7FFF0), 9F00.
const std::vector<std::string> kMixed = {"--base", "70000", "--strip", "8000", "--pointers",
                                         "8012 8A40 8012 7FF0 9F00"};

// RFC 4180 records: quoted fields may hold separators, quotes and line ends.
std::vector<std::vector<std::string>> ParseDelimited(const std::string& text, char sep) {
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        std::string& field = rows.back().back();
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == sep) {
            rows.back().emplace_back();
        } else if (c == '\n') {
            rows.emplace_back(1);
        } else {
            field += c;
        }
    }
    if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
    return rows;
}

class Formats : public BatchCommand {};

TEST_F(Formats, GoldenFiles) {
    struct Case {
        std::vector<std::string> more;
        const char* golden;
    } cases[] = {
        {{"--format", "csv"}, "mixed.csv"},
        {{"--format", "tsv"}, "mixed.tsv"},
        {{"--format", "json"}, "mixed.json"},
        {{"--format", "csv", "--sizes", "sorted", "--cntr-base", "1"}, "mixed_sorted.csv"},
        {{"--format", "json", "--sizes", "sorted", "--end", "72000"}, "mixed_sorted_end.json"},
        {{"--end", "72000"}, "mixed_end.txt"},
    };
    for (const Case& c : cases) {
        const Result r = Run(With(kMixed, c.more));
        EXPECT_EQ(r.exit, 0) << c.golden << r.err;
        EXPECT_EQ(r.out, BatchGolden(c.golden)) << c.golden;
    }
}

TEST_F(Formats, CsvAndTsvParseBackToTheTracks) {
    // Worked by hand: starts 70012, 70A40, 70012, 7FFF0 (7FF0 - 8000 is
    // -10, read back as FFF0) and 71F00; each track ends one before the
    // next start.
    const std::vector<std::vector<std::string>> rows = {
        {"track", "start", "end", "size", "flags"},
        {"0", "458770", "461375", "2605", ""},
        {"1", "461376", "458769", "-2607", "backwards"},
        {"2", "458770", "524271", "65501", "duplicate"},
        {"3", "524272", "466687", "-57585", "backwards"},
    };
    for (auto [format, sep] : {std::pair{"csv", ','}, std::pair{"tsv", '\t'}}) {
        const Result r = Run(With(kMixed, {"--format", format}));
        EXPECT_EQ(ParseDelimited(r.out, sep), rows) << format;
    }
}

TEST_F(Formats, JsonParsesBackWithFlagsAndOpenTracks) {
    const Result r = Run(With(kMixed, {"--format", "json", "--sizes", "sorted", "--cntr-base", "1"}));
    ASSERT_EQ(r.exit, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["settings"]["base_offset"], "70000");
    EXPECT_EQ(j["settings"]["strip_amount"], "8000");
    EXPECT_EQ(j["settings"]["sizes"], "sorted");
    EXPECT_TRUE(j["settings"]["end"].is_null());
    const auto& t = j["tracks"];
    ASSERT_EQ(t.size(), 5u);  // sorted: every pointer is a track
    // Starts 70012, 70A40, 70012, 7FFF0, 71F00: sorted ends follow the
    // next higher start whatever the order of the table.
    const int64_t expected[][4] = {{1, 0x70012, 0x70A3F, 0xA2D},
                                   {2, 0x70A40, 0x71EFF, 0x14BF},
                                   {3, 0x70012, 0x70A3F, 0xA2D},
                                   {4, 0x7FFF0, -1, -1},
                                   {5, 0x71F00, 0x7FFEF, 0xE0EF}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(t[i]["track"], expected[i][0]);
        EXPECT_EQ(t[i]["start"], expected[i][1]);
        if (expected[i][2] < 0) {
            EXPECT_TRUE(t[i]["end"].is_null());
            EXPECT_TRUE(t[i]["size"].is_null());
        } else {
            EXPECT_EQ(t[i]["end"], expected[i][2]);
            EXPECT_EQ(t[i]["size"], expected[i][3]);
        }
    }
    EXPECT_EQ(t[2]["flags"], nlohmann::json::array({"duplicate"}));
    EXPECT_EQ(t[3]["flags"], nlohmann::json::array({"open"}));
    EXPECT_EQ(t[0]["flags"], nlohmann::json::array());
}

TEST_F(Formats, TableSizesFlagRepeatsAndBackwardsPointers) {
    const Result r = Run(With(kMixed, {"--format", "json"}));
    const nlohmann::json t = nlohmann::json::parse(r.out)["tracks"];
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[1]["size"], 0x70011 - 0x70A40);  // signed
    EXPECT_EQ(t[1]["end"], 0x70011);
    EXPECT_EQ(t[1]["flags"], nlohmann::json::array({"backwards"}));
    EXPECT_EQ(t[2]["flags"], nlohmann::json::array({"duplicate"}));
    EXPECT_EQ(t[3]["flags"], nlohmann::json::array({"backwards"}));
}

TEST_F(Formats, NumbersAreTheReportsNumbers) {
    // The report writes a next start of 0 as the end FFFFFFFF and a
    // negative size as 8 digits or with a minus sign; the formats give the
    // same values as integers, whatever the negfix.
    for (const char* negfix : {"0", "1"}) {
        const Result r = Run({"--base", "0", "--strip", "0", "--pointers", "1000 0000",
                              "--format", "csv", "--negfix", negfix});
        EXPECT_EQ(r.out, "track,start,end,size,flags\n0,4096,4294967295,-4097,backwards\n");
    }
}

TEST_F(Formats, AsTypedTextsAreEscapedInJson) {
    const Result r = Run({"--as-typed", "--base", "7f\"0\\0", "--strip", "\xE9", "--pointers",
                          "80128A40", "--format", "json"});
    ASSERT_EQ(r.exit, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["settings"]["base_offset"], "7f\"0\\0");
    EXPECT_EQ(j["settings"]["strip_amount"], "\xC3\xA9");  // the byte as its code point
}

// A file's name in JSON: UTF-8 as its code points; anything else is not
// UTF-8, and the name then comes with its bytes.
TEST(JsonNames, Utf8ItselfAndAnythingElseWithItsBytes) {
    struct Case {
        std::string bytes;
        std::string text;  // as written, between the quotes
        bool utf8;
    } cases[] = {
        {"plain.sfc", "plain.sfc", true},
        {"q\"b\\", "q\\\"b\\\\", true},
        {"\x7F\t", "\\u007F\\u0009", true},
        {"\xC3\xA9\xE2\x82\xAC\xF4\x8F\xBF\xBF", "\\u00E9\\u20AC\\uDBFF\\uDFFF", true},
        {"\xFF", "\\uFFFD", false},
        {"\xC3", "\\uFFFD", false},                           // cut short
        {"\xC0\xAF", "\\uFFFD\\uFFFD", false},                // overlong
        {"\xED\xA0\x80", "\\uFFFD\\uFFFD\\uFFFD", false},     // a surrogate
        {"\xF4\x90\x80\x80", "\\uFFFD\\uFFFD\\uFFFD\\uFFFD", false},  // past 10FFFF
    };
    for (const Case& c : cases) {
        std::string out;
        JsonWriter j(out);
        j.BeginObject().Name("name", c.bytes).EndObject();
        std::string hex;
        for (unsigned char b : c.bytes) {
            static const char* digits = "0123456789abcdef";
            hex += digits[b >> 4];
            hex += digits[b & 15];
        }
        EXPECT_EQ(out, "{\"name\": \"" + c.text + "\"" +
                           (c.utf8 ? std::string() : ", \"name_hex\": \"" + hex + "\"") + "}")
            << c.text;
        EXPECT_NO_THROW(nlohmann::json::parse(out)) << c.text;
    }
}

// A report's track rows as numbers: start and end as the 32-bit values
// printed, the number as counted, the size signed (8 digits of two's
// complement, or a minus sign with the fix).
struct ReportRow {
    int64_t number, start, end, size;
};
std::vector<ReportRow> ReportRows(const std::string& report, bool hexNumbers) {
    std::vector<ReportRow> rows;
    std::istringstream in(report);
    std::string line;
    bool inTable = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("Start$", 0) == 0) {
            inTable = true;
            continue;
        }
        if (!inTable || line.empty() || line == "EOF") continue;
        auto item = [&](size_t column) {
            std::string text = line.substr(column, column < 42 ? 14 : std::string::npos);
            text.erase(text.find_last_not_of(' ') + 1);
            text.erase(0, text.find_first_not_of(' '));
            return text;
        };
        ReportRow r;
        r.start = std::stoll(item(0), nullptr, 16);
        r.end = std::stoll(item(14), nullptr, 16);
        r.number = std::stoll(item(28), nullptr, hexNumbers ? 16 : 10);
        const std::string size = item(42);
        if (size[0] == '-') {
            r.size = -std::stoll(size.substr(1), nullptr, 16);
        } else {
            r.size = std::stoll(size, nullptr, 16);
            if (size.size() == 8 && r.size >= 0x80000000) r.size -= int64_t{1} << 32;
        }
        rows.push_back(r);
    }
    return rows;
}

// Typed pointers whose starts wrap below zero and above 32 bits, in every
// order: CSV, TSV (in decimal and hex) and JSON carry the numbers the
// report shows, and flag as backwards exactly the rows whose size is
// negative there.
TEST_F(Formats, EveryFormatCarriesTheReportsNumbers) {
    std::mt19937 rng(27);
    auto pick = [&](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); };
    auto hex = [](uint64_t v) {
        char text[20];
        std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(v));
        return std::string(text);
    };
    for (int round = 0; round < 40 && !HasFailure(); ++round) {
        // Strip and base of up to 8 digits, often near the pointers, so
        // that differences fall on both sides of zero and of 32 bits.
        const uint32_t strip = pick(2) ? pick(0x10000) : pick(UINT32_MAX);
        const uint32_t base = pick(4) == 0 ? pick(UINT32_MAX) : pick(0x10000);
        std::string pointers;
        const uint32_t count = pick(24);
        for (uint32_t k = 0; k < count; ++k) pointers += hex(0x10000 | pick(0x10000)).substr(1);
        std::vector<std::string> args = {"--base", hex(base), "--strip", hex(strip),
                                         "--pointers", pointers.empty() ? "0000" : pointers,
                                         "--cntr-opt", std::to_string(pick(2)),
                                         "--cntr-base", std::to_string(pick(2)),
                                         "--endian-opt", std::to_string(pick(2)),
                                         "--negfix", std::to_string(pick(2))};
        const bool hexNumbers = args[7] != "0";
        const Result report = Run(args);
        ASSERT_EQ(report.exit, 0) << report.err;
        const std::vector<ReportRow> rows = ReportRows(report.out, hexNumbers);
        const std::string what = "round " + std::to_string(round) + ": " + pointers;

        for (auto [format, sep, numbers] :
             {std::tuple{"csv", ',', "dec"}, std::tuple{"tsv", '\t', "dec"},
              std::tuple{"csv", ',', "hex"}}) {
            const Result r = Run(With(args, {"--format", format, "--numbers", numbers}));
            ASSERT_EQ(r.exit, 0) << r.err;
            const auto fields = ParseDelimited(r.out, sep);
            ASSERT_EQ(fields.size(), rows.size() + 1) << what << "\n" << r.out;
            const int radix = std::string(numbers) == "hex" ? 16 : 10;
            for (size_t i = 0; i < rows.size(); ++i) {
                const auto& f = fields[i + 1];
                EXPECT_EQ(std::stoll(f[0]), rows[i].number) << what;
                EXPECT_EQ(std::stoll(f[1], nullptr, radix), rows[i].start) << what;
                EXPECT_EQ(std::stoll(f[2], nullptr, radix), rows[i].end) << what;
                EXPECT_EQ(std::stoll(f[3], nullptr, radix), rows[i].size) << what << " row " << i;
                EXPECT_EQ(f[4].find("backwards") != std::string::npos, rows[i].size < 0) << what;
            }
        }
        const Result json = Run(With(args, {"--format", "json"}));
        ASSERT_EQ(json.exit, 0) << json.err;
        const nlohmann::json t = nlohmann::json::parse(json.out)["tracks"];
        ASSERT_EQ(t.size(), rows.size()) << what;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(t[i]["track"], rows[i].number) << what;
            EXPECT_EQ(t[i]["start"], rows[i].start) << what;
            EXPECT_EQ(t[i]["end"], rows[i].end) << what;
            EXPECT_EQ(t[i]["size"], rows[i].size) << what;
            const bool backwards =
                std::find(t[i]["flags"].begin(), t[i]["flags"].end(), "backwards") != t[i]["flags"].end();
            EXPECT_EQ(backwards, rows[i].size < 0) << what;
        }
    }
}

TEST(FieldQuoting, Rfc4180) {
    struct Case {
        const char* text;
        char separator;
        const char* field;
    } cases[] = {
        {"duplicate;open", ',', "duplicate;open"},
        {"a,b", ',', "\"a,b\""},
        {"a,b", '\t', "a,b"},
        {"a\tb", '\t', "\"a\tb\""},
        {"say \"hi\"", ',', "\"say \"\"hi\"\"\""},
        {"two\nlines", ',', "\"two\nlines\""},
        {"cr\r", '\t', "\"cr\r\""},
        {"", ',', ""},
    };
    for (const Case& c : cases) EXPECT_EQ(QuotedField(c.text, c.separator), c.field) << c.text;
}

}  // namespace
}  // namespace tc::test
