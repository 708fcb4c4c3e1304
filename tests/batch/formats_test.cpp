// CSV, TSV and JSON: golden bytes for a small table with a repeated and an
// out-of-order pointer, and the same outputs parsed back.
#include <nlohmann/json.hpp>

#include "batch/table_formats.h"
#include "batch/track_builder.h"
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
    const TrackList tracks = BuildTrackList(
        {0x8012, 0x8A40, 0x8012, 0x7FF0, 0x9F00},
        TrackStarts({0x8012, 0x8A40, 0x8012, 0x7FF0, 0x9F00}, 0x8000, 0x70000), TrackRules{});
    for (auto [format, sep] : {std::pair{"csv", ','}, std::pair{"tsv", '\t'}}) {
        const Result r = Run(With(kMixed, {"--format", format}));
        const auto rows = ParseDelimited(r.out, sep);
        ASSERT_EQ(rows.size(), tracks.size() + 1) << format;
        EXPECT_EQ(rows[0], (std::vector<std::string>{"track", "start", "end", "size", "flags"}));
        for (size_t i = 0; i < tracks.size(); ++i) {
            const Track& t = tracks[i];
            EXPECT_EQ(rows[i + 1], (std::vector<std::string>{
                                       std::to_string(t.number), std::to_string(t.start),
                                       std::to_string(t.end), std::to_string(t.size),
                                       FlagNames(t, ';')}))
                << format << " row " << i;
        }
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

TEST(FieldQuoting, Rfc4180) {
    // Flags never need quoting; the writer's rule still follows the RFC.
    Track t;
    t.flags = kTrackDuplicate | kTrackOpen;
    StringSink sink;
    WriteDelimited({t}, ',', sink);
    EXPECT_EQ(sink.bytes, "track,start,end,size,flags\n0,0,,,duplicate;open\n");
}

}  // namespace
}  // namespace tc::test
