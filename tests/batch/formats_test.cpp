// CSV, TSV and JSON: golden bytes for a small table with a repeated and an
// out-of-order pointer, and the same outputs parsed back.
#include <nlohmann/json.hpp>

#include "batch/table_formats.h"
#include "text/json_writer.h"
#include "batch_test_support.h"

namespace tc::test {
namespace {

// 8012 and 8A40 in order, 8012 again, 7FF0 below the strip amount (its
// start wraps up to 7FFF0), 9F00.
const std::vector<std::string> kMixed = {"--base", "70000", "--strip", "8000", "--pointers",
                                         "8012 8A40 8012 7FF0 9F00"};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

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
