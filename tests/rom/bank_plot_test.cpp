#include "plot/bank_plot.h"

#include <algorithm>
#include <cstdio>
#include <regex>

#include "rom_test_support.h"
#include "whole_writers.h"

namespace tc {
namespace {

using test::ScratchTest;

using test::MakeTrack;

// A box as drawn: its classes, place and size, and the track it stands for.
struct Drawn {
    std::string cls;
    double x, y, width;
    int64_t track;
};

// The value of attribute name in the element that starts at from.
std::string Attribute(const std::string& svg, size_t from, const std::string& name) {
    const size_t close = svg.find('>', from);
    const size_t at = svg.find(" " + name + "=\"", from);
    if (at == std::string::npos || at > close) return "";
    const size_t value = at + name.size() + 3;
    return svg.substr(value, svg.find('"', value) - value);
}

// The boxes that carry a tooltip, that is every box wider than a pixel.
std::vector<Drawn> Boxes(const std::string& svg) {
    std::vector<Drawn> boxes;
    for (size_t at = svg.find("<rect class=\"track"); at != std::string::npos;
         at = svg.find("<rect class=\"track", at + 1)) {
        const size_t tag = svg.find('>', at);
        if (svg.compare(tag, 14, "><title>track ") != 0) continue;  // no tooltip, or the legend
        boxes.push_back({Attribute(svg, at, "class"), std::stod(Attribute(svg, at, "x")),
                         std::stod(Attribute(svg, at, "y")), std::stod(Attribute(svg, at, "width")),
                         std::stoll(svg.substr(tag + 14))});
    }
    return boxes;
}

const Drawn& BoxOf(const std::vector<Drawn>& boxes, int64_t track) {
    for (const Drawn& b : boxes)
        if (b.track == track) return b;
    ADD_FAILURE() << "no box for track " << track;
    static const Drawn none{};
    return none;
}

bool HasClass(const std::string& classes, const std::string& name) {
    return (" " + classes + " ").find(" " + name + " ") != std::string::npos;
}

// An XPath test that the class attribute holds the word cls.
std::string ClassIs(const std::string& cls) {
    return "contains(concat(' ', normalize-space(@class), ' '), ' " + cls + " ')";
}

// A track whose pointer has no file offset, as the builder leaves it.
Track Unlocated(int64_t number, uint32_t pointer, int64_t bank = -1) {
    Track t = MakeTrack(number, 0, 0, kTrackOutside);
    t.located = false;
    t.pointer = pointer;
    t.bank = bank;
    return t;
}

AddressMap Map(const char* name) {
    AddressMap map;
    std::string error;
    EXPECT_TRUE(ParseAddressMap(name, map, error)) << error;
    return map;
}

class BankPlotTest : public ScratchTest {
protected:
    // Writes the picture and checks it with a real XML parser.
    std::string Plot(const TrackList& tracks, const PlotOptions& options,
                     const std::string& name = "bank.svg") {
        const std::string path = Path(name);
        std::string error;
        EXPECT_TRUE(WriteBankPlot(path, tracks, options, error)) << error;
        const test::Ran lint = test::Run("xmllint --noout " + test::Quoted(path));
        EXPECT_EQ(lint.status, 0) << lint.out;
        EXPECT_EQ(lint.out, "");
        return path;
    }
    std::string XPath(const std::string& path, const std::string& expression) {
        const test::Ran r =
            test::Run("xmllint --xpath \"" + expression + "\" " + test::Quoted(path));
        EXPECT_EQ(r.status, 0) << expression << ": " << r.out;
        return r.out;
    }
    // How many children of the group id have the class cls.
    int Count(const std::string& path, const std::string& id, const std::string& cls) {
        return std::stoi(XPath(path, "count(//*[@id='" + id + "']/*[" + ClassIs(cls) + "])"));
    }
    // Track boxes on the axis and off it that pass the XPath test.
    int Tracks(const std::string& path, const std::string& test) {
        return std::stoi(XPath(path, "count(//*[@id='tracks' or @id='stray']/*[" +
                                         ClassIs("track") + " and " + test + "])"));
    }
    std::string Text(const std::string& path, const std::string& cls) {
        return XPath(path, "string(//*[@class='" + cls + "'])");
    }
};

// Tracks of the synthetic game's table (copier header, bank 02) and a few
// more: one per kind the picture tells apart.
TrackList Mixed() {
    return {
        MakeTrack(0, 0x10300, 0x1037F),
        MakeTrack(1, 0x10380, 0x103FF),
        MakeTrack(2, 0x10400, 0x102FF, kTrackBackwards),
        MakeTrack(3, 0x10300, 0x104FF, kTrackDuplicate, 0),
        MakeTrack(4, 0x10500, 0x1047F, kTrackBackwards),
        MakeTrack(5, 0x10480, 0x105FF),
        MakeTrack(6, 0x10600, 0x106FF, kTrackOutside),
        MakeTrack(7, 0x10700, 0x207FF),            // past the end of a 20200-byte file
        MakeTrack(8, 0x10380, 0x1047F, kTrackDuplicate, 1),
        MakeTrack(9, 0x10900, 0, kTrackOpen),
    };
}

TEST_F(BankPlotTest, OneBoxPerTrackThatIsNoDuplicateAndAMarkerPerDuplicate) {
    const std::string path = Plot(Mixed(), {"Synthetic bank 02", 0x20200});
    EXPECT_EQ(Count(path, "tracks", "track") + Count(path, "stray", "track"), 8);
    EXPECT_EQ(Count(path, "duplicates", "dup"), 2);
    // Backwards (2, 4) in red, open (9) dashed; outside the window (6) and
    // past the end of the file (7) off the axis.
    EXPECT_EQ(Count(path, "tracks", "red"), 2);
    EXPECT_EQ(Count(path, "tracks", "dashed"), 1);
    EXPECT_EQ(Count(path, "stray", "stray"), 2);
    // The file ends far off the axis: only the legend shows its line.
    EXPECT_EQ(XPath(path, "count(//*[@class='eof'])"), "1\n");

    const std::string svg = test::ReadBytes(path);
    const auto boxes = Boxes(svg);
    ASSERT_EQ(boxes.size(), 8u);
    const struct {
        int64_t track;
        const char* style;  // the class that draws it; "" for blue
        std::vector<const char*> flags;
    } expected[] = {
        {0, "", {}},         {1, "", {}},
        {2, "red", {"backwards"}},
        {4, "red", {"backwards"}},
        {5, "", {}},
        {6, "stray", {"outside"}},
        {7, "stray", {"past-end"}},
        {9, "dashed", {"open"}},
    };
    for (const auto& e : expected) {
        const std::string cls = BoxOf(boxes, e.track).cls;
        for (const char* style : {"red", "dashed", "stray"})
            EXPECT_EQ(HasClass(cls, style), std::string(style) == e.style) << e.track << ": " << cls;
        for (const char* flag : {"backwards", "outside", "open", "past-end"}) {
            const bool want = std::find_if(e.flags.begin(), e.flags.end(), [&](const char* f) {
                                  return std::string(f) == flag;
                              }) != e.flags.end();
            EXPECT_EQ(HasClass(cls, flag), want) << e.track << ": " << cls;
        }
    }
    // Without a game file nothing is past its end: track 7 is on the axis.
    const std::string without = Plot(Mixed(), {}, "nofile.svg");
    EXPECT_EQ(Count(without, "tracks", "track"), 7);
    EXPECT_EQ(Count(without, "stray", "stray"), 1);
}

// The counts under the title against the boxes and marks drawn in each
// way, and against what each case should draw.
TEST_F(BankPlotTest, TheCountsUnderTheTitleAreWhatIsDrawnInEachWay) {
    Track outsideOpen = MakeTrack(1, 0x9000, 0, kTrackOutside | kTrackOpen);
    struct Case {
        const char* name;
        TrackList tracks;
        PlotOptions options;
        int blue, red, dashed, marks, off;
    } cases[] = {
        {"mixed, with the file", Mixed(), {"", 0x20200}, 3, 2, 1, 2, 2},
        {"mixed, without", Mixed(), {}, 4, 2, 1, 2, 1},
        // Open and outside the window: one box, off the axis, not dashed.
        {"open and outside", {MakeTrack(0, 0x8000, 0x8FFF), outsideOpen}, {}, 1, 0, 0, 0, 1},
        {"no offset, a duplicate past the end",
         {MakeTrack(0, 0x100, 0x1FF), Unlocated(1, 0x1234), MakeTrack(2, 0x300, 0x3FF),
          MakeTrack(3, 0x300, 0x2FF, kTrackDuplicate, 2)},
         {"", 0x300}, 1, 0, 0, 1, 2},
        {"in a window, one beyond it",
         {MakeTrack(0, 0x8000, 0x8FFF), MakeTrack(1, 0xF000, 0x10FFF)},
         {"", {}, Map("lorom:1")}, 1, 0, 0, 0, 1},
        {"nothing", {}, {"", 0x100}, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Plot(c.tracks, c.options);
        const int red = Tracks(path, ClassIs("red")), dashed = Tracks(path, ClassIs("dashed")),
                  off = Tracks(path, ClassIs("stray"));
        const int blue = Tracks(path, "not(" + ClassIs("red") + ") and not(" + ClassIs("dashed") +
                                          ") and not(" + ClassIs("stray") + ")");
        const int marks = Count(path, "duplicates", "dup");
        EXPECT_EQ(std::vector<int>({blue, red, dashed, marks, off}),
                  std::vector<int>({c.blue, c.red, c.dashed, c.marks, c.off}));
        EXPECT_EQ(blue + red + dashed + marks + off, static_cast<int>(c.tracks.size()));

        // Each count in the words of the legend; a way nothing is drawn in
        // is left out.
        const std::string counts = Text(path, "counts");
        auto said = [&](const std::string& words) {
            const std::regex pattern("(^|, )([0-9]+) " + words + "(,|\n|$)");
            std::smatch m;
            return std::regex_search(counts, m, pattern) ? std::stoi(m[2]) : 0;
        };
        EXPECT_EQ(said("in blue"), blue) << counts;
        EXPECT_EQ(said("in red \\(backwards\\)"), red) << counts;
        EXPECT_EQ(said("dashed \\(open\\)"), dashed) << counts;
        EXPECT_EQ(said("orange marks? \\(duplicates?\\)"), marks) << counts;
        EXPECT_EQ(said("off the axis"), off) << counts;
        const std::string title = Text(path, "title");
        EXPECT_NE(title.find(" - " + std::to_string(c.tracks.size()) + " track"),
                  std::string::npos)
            << title;
    }
}

// Tracks that cannot lie on the axis, each added to tracks that do: the
// boxes on the axis stay where they were, and the added one is in the
// lane off the axis, by its number, and named in the lane's heading.
TEST_F(BankPlotTest, AStrayTrackHasALaneOfItsOwnAndLeavesTheAxisAlone) {
    const TrackList inside = {MakeTrack(0, 0x9000, 0x97FF), MakeTrack(1, 0x9800, 0x9FFF),
                              MakeTrack(2, 0xA000, 0xA7FF)};
    Track beyond = MakeTrack(3, 0xF000, 0x10FFF);
    struct Case {
        const char* name;
        Track stray;
        std::optional<AddressMap> map;
        const char* why;
    } cases[] = {
        {"outside, far above", MakeTrack(3, 0x3FFF00, 0x3FFFFF, kTrackOutside), {}, "outside the window"},
        {"outside, below", MakeTrack(3, 0x10, 0x1F, kTrackOutside), Map("lorom:1"), "outside the window"},
        {"no file offset", Unlocated(3, 0x1234), {}, "no file offset"},
        {"no offset, with a map", Unlocated(3, 0x1234), Map("lorom:1"), "outside the window"},
        {"past the end", MakeTrack(3, 0xB000, 0x7FFFFF), {}, "past the end of the file"},
        {"starts past the end", MakeTrack(3, 0x900000, 0x900010), Map("lorom:1"),
         "past the end of the file"},
        {"open past the end", MakeTrack(3, 0x900000, 0, kTrackOpen), {}, "past the end of the file"},
        {"runs beyond the window", beyond, Map("lorom:1"), "beyond the window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlotOptions options{"", 0x20000, c.map};
        const auto before = Boxes(test::ReadBytes(Plot(inside, options, "before.svg")));
        TrackList tracks = inside;
        tracks.push_back(c.stray);
        const std::string path = Plot(tracks, options);
        const auto after = Boxes(test::ReadBytes(path));
        ASSERT_EQ(after.size(), 4u);
        for (int64_t n : {0, 1, 2}) {
            EXPECT_NEAR(BoxOf(after, n).x, BoxOf(before, n).x, 0.001) << n;
            EXPECT_NEAR(BoxOf(after, n).width, BoxOf(before, n).width, 0.001) << n;
            EXPECT_NEAR(BoxOf(after, n).y, BoxOf(before, n).y, 0.001) << n;
        }
        EXPECT_GT(BoxOf(after, 0).width, 50);
        EXPECT_EQ(Count(path, "tracks", "track"), 3);
        EXPECT_EQ(XPath(path, "count(//*[@id='stray']/*[" + ClassIs("stray") + "])"), "1\n");
        EXPECT_GT(BoxOf(after, 3).y, BoxOf(after, 0).y);
        EXPECT_EQ(XPath(path, "string(//*[@id='stray']/*[@class='straylabel'])"), "3\n");
        const std::string heading = XPath(path, "string(//*[@id='stray']/*[local-name()='text'][1])");
        EXPECT_EQ(heading, "Off the axis: " + std::string(c.why) + " (3)\n");
    }
}

TEST_F(BankPlotTest, WithAMapTheAxisSpansTheWindowInOffsetsAndAddresses) {
    const TrackList tracks = {MakeTrack(0, 0x9000, 0x97FF), MakeTrack(1, 0x9800, 0x9FFF),
                              MakeTrack(2, 0x17FF0, 0x17FFF, kTrackOutside)};
    const std::string path = Plot(tracks, {"", 0x20000, Map("lorom:1")});
    const auto boxes = Boxes(test::ReadBytes(path));
    // 8000 to FFFF over 1200 pixels from x = 70.
    EXPECT_NEAR(BoxOf(boxes, 0).x, 70 + 1200.0 * 0x1000 / 0x8000, 0.001);
    EXPECT_NEAR(BoxOf(boxes, 0).width, 1200.0 * 0x800 / 0x8000, 0.001);
    EXPECT_EQ(XPath(path, "string(//*[@class='tick'][1])"), "8000\n");
    EXPECT_EQ(XPath(path, "string(//*[@class='addr'][1])"), "01:8000\n");
    EXPECT_EQ(XPath(path, "string(//*[@class='addr'][@x = //*[@class='tick'][. = 'C000']/@x])"),
              "01:C000\n");
    EXPECT_NE(Text(path, "title").find("8000 to FFFF (01:8000 to 01:FFFF)"), std::string::npos)
        << Text(path, "title");

    // Where each map puts the window, and how the console names its ends.
    struct Case {
        const char* map;
        uint32_t header;
        TrackList tracks;
        const char* low;   // the left end of the axis
        const char* high;  // the right end
    } cases[] = {
        {"lorom:1", 0x200, {MakeTrack(0, 0x8300, 0x83FF)}, "8200 (01:8000)", "101FF (01:FFFF)"},
        {"hirom:C2", 0, {MakeTrack(0, 0x25000, 0x250FF)}, "20000 (C2:0000)", "2FFFF (C2:FFFF)"},
        {"gb:5", 0, {MakeTrack(0, 0x14100, 0x141FF)}, "14000 (05:4000)", "17FFF (05:7FFF)"},
        {"nes:3", 0x10, {MakeTrack(0, 0xC100, 0xC1FF)}, "C010 (03:8000)", "1000F (03:BFFF)"},
        // Without banks: the tracks set the axis, named as bus addresses.
        {"gba", 0, {MakeTrack(0, 0x1000, 0x1FFF)}, "1000 (8001000)", "1FFF (8001FFF)"},
        // Entries with banks: each window the tracks use, side by side.
        {"lorom", 0, {[] { Track t = MakeTrack(0, 0x10100, 0x101FF); t.bank = 2; t.pointer = 0x8100; return t; }(),
                      [] { Track t = MakeTrack(1, 0x28100, 0x281FF); t.bank = 0x85; t.pointer = 0x8100; return t; }()},
         "10000 (02:8000)", "2FFFF (85:FFFF)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        PlotOptions options{"", {}, Map(c.map), c.header};
        const std::string p = Plot(c.tracks, options, "map.svg");
        EXPECT_EQ(XPath(p, "string(//*[local-name()='text'][starts-with(., '\xE2\x86\x90')])"),
                  "\xE2\x86\x90 " + std::string(c.low) + "\n");
        EXPECT_EQ(XPath(p, "string(//*[@text-anchor='end'][contains(., '\xE2\x86\x92')])"),
                  std::string(c.high) + " \xE2\x86\x92\n");
        EXPECT_EQ(Count(p, "tracks", "track"), static_cast<int>(c.tracks.size()));
    }
}

// The table's bytes are marked where they lie on the axis, and only there.
TEST_F(BankPlotTest, TheTableIsABandWhereItLiesOnTheAxis) {
    const TrackList tracks = {MakeTrack(0, 0x9000, 0x97FF), MakeTrack(1, 0x9800, 0x9FFF)};
    struct Case {
        const char* name;
        std::optional<AddressMap> map;
        std::vector<ByteRun> table;
        std::vector<double> x;  // of each band
    } cases[] = {
        {"at the window's start", Map("lorom:1"), {{0x8000, 22}}, {70}},
        {"split, both halves", Map("lorom:1"), {{0xC000, 4}, {0xC004, 4}},
         {70 + 600, 70 + 600 + 1200.0 * 4 / 0x8000}},
        {"outside the window", Map("lorom:1"), {{0x200, 22}}, {}},
        {"before the tracks, no map", {}, {{0x8000, 22}}, {}},
        {"among the tracks, no map", {}, {{0x9800, 0x10}}, {70 + 600}},
        {"no bytes", Map("lorom:1"), {{0x8000, 0}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlotOptions options{"", 0x20000, c.map};
        options.table = c.table;
        const std::string path = Plot(tracks, options);
        ASSERT_EQ(Count(path, "table", "table"), static_cast<int>(c.x.size()));
        for (size_t i = 0; i < c.x.size(); ++i) {
            const std::string at = "//*[@id='table']/*[@class='table'][" + std::to_string(i + 1) + "]";
            EXPECT_NEAR(std::stod(XPath(path, "string(" + at + "/@x)")), c.x[i], 0.001);
            EXPECT_GE(std::stod(XPath(path, "string(" + at + "/@width)")), 2);
        }
        EXPECT_EQ(XPath(path, "count(//*[@id='table']/*[. = 'table'])"),
                  c.x.empty() ? "0\n" : "1\n");
    }
    PlotOptions options{"", 0x20000, Map("lorom:1")};
    options.table = {{0x8000, 22}};
    EXPECT_EQ(XPath(Plot(tracks, options), "string(//*[@class='table']/*)"),
              "table: 8000 to 8015 (22 bytes)\n");
}

TEST_F(BankPlotTest, WidthsFollowByteCountsAndGapsStayVisible) {
    const TrackList tracks = {
        MakeTrack(0, 0x1000, 0x10FF),  // 100 bytes
        MakeTrack(1, 0x1100, 0x12FF),  // 200
        MakeTrack(2, 0x1400, 0x14FF),  // 100, after a gap of 100
        MakeTrack(3, 0x1500, 0x15FF),
    };
    const std::string svg = test::ReadBytes(Plot(tracks, {}));
    const auto boxes = Boxes(svg);
    ASSERT_EQ(boxes.size(), 4u);
    const Drawn &a = BoxOf(boxes, 0), &b = BoxOf(boxes, 1), &c = BoxOf(boxes, 2),
                &d = BoxOf(boxes, 3);
    const double unit = a.width;  // per 100 bytes
    ASSERT_GT(unit, 50);
    EXPECT_NEAR(b.width, 2 * unit, 0.01);
    EXPECT_NEAR(c.width, unit, 0.01);
    EXPECT_NEAR(b.x, a.x + a.width, 0.01);
    EXPECT_NEAR(c.x, b.x + b.width + unit, 0.01);  // the gap
    EXPECT_NEAR(d.x, c.x + c.width, 0.01);
    for (const Drawn& box : boxes) EXPECT_EQ(box.y, a.y);
    // Labels where they fit: all four here.
    for (const char* label : {">0</text>", ">1</text>", ">2</text>", ">3</text>"})
        EXPECT_NE(svg.find(label), std::string::npos) << label;
    // The axis speaks hex file offsets; the ends of the strip are named.
    EXPECT_NE(svg.find(">1400</text>"), std::string::npos);
    EXPECT_NE(svg.find("1000</text>"), std::string::npos);
    EXPECT_NE(svg.find(">15FF "), std::string::npos);
}

TEST_F(BankPlotTest, ATinyTrackAmongLargeOnesHasNoLabel) {
    const TrackList tracks = {
        MakeTrack(10, 0x0, 0xFFFF),
        MakeTrack(11, 0x10000, 0x10000),
        MakeTrack(12, 0x10001, 0x1FFFF),
    };
    const std::string svg = test::ReadBytes(Plot(tracks, {}));
    EXPECT_NE(svg.find(">10</text>"), std::string::npos);
    EXPECT_EQ(svg.find(">11</text>"), std::string::npos);
    EXPECT_NE(svg.find(">12</text>"), std::string::npos);
}

TEST_F(BankPlotTest, OverlappingTracksAreDrawnInSeparateLanes) {
    // A table out of order: 0 runs over the start of 2.
    const TrackList tracks = {
        MakeTrack(0, 0x100, 0x2FF),
        MakeTrack(1, 0x300, 0x1FF, kTrackBackwards),
        MakeTrack(2, 0x200, 0x3FF),
        MakeTrack(3, 0x100, 0x1FF, kTrackDuplicate, 0),
    };
    const std::string svg = test::ReadBytes(Plot(tracks, {}));
    const auto boxes = Boxes(svg);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_NE(BoxOf(boxes, 0).y, BoxOf(boxes, 2).y);
    // The duplicate's marker sits on track 0, where track 0 is drawn.
    const size_t mark = svg.find("<path class=\"dup\"");
    ASSERT_NE(mark, std::string::npos);
    double x = 0, y = 0;
    ASSERT_EQ(std::sscanf(Attribute(svg, mark, "d").c_str(), "M%lf %lfl", &x, &y), 2);
    EXPECT_NEAR(x, BoxOf(boxes, 0).x, 0.01);
    EXPECT_NEAR(y, BoxOf(boxes, 0).y - 1, 0.01);
}

TEST_F(BankPlotTest, AnyTitleKeepsTheFileValid) {
    const std::string title = std::string("<a & \"b\"> ]]> \x01\x1F\xFF\xC3\x28 caf\xC3\xA9 ") +
                              "\xED\xA0\x80\xF4\x90\x80\x80";
    const std::string path = Plot(Mixed(), {title, {}});
    const std::string shown = XPath(path, "string(//*[local-name()='text'][1])");
    EXPECT_EQ(shown.rfind("<a & \"b\"> ]]> ", 0), 0u) << shown;
    EXPECT_NE(shown.find("caf\xC3\xA9"), std::string::npos) << shown;
}

TEST_F(BankPlotTest, AnEmptyListIsStillAPicture) {
    const std::string path = Plot({}, {"nothing", 0x100});
    EXPECT_EQ(Count(path, "tracks", "track"), 0);
    EXPECT_EQ(Count(path, "duplicates", "dup"), 0);
}

TEST_F(BankPlotTest, ThePictureDraws) {
    const std::string svg = Plot(Mixed(), {"Synthetic bank 02", 0x20200});
    const std::string png = Path("bank.png");
    const test::Ran r = test::Run("rsvg-convert -o " + test::Quoted(png) + " " + test::Quoted(svg));
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string bytes = test::ReadBytes(png);
    ASSERT_GT(bytes.size(), 1000u);
    EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1A\n");
}

TEST_F(BankPlotTest, AFailedWriteLeavesNoFile) {
    std::string error;
    EXPECT_FALSE(WriteBankPlot(Path("no/such/dir/bank.svg"), Mixed(), {}, error));
    EXPECT_EQ(error, Path("no/such/dir/bank.svg") + ": No such file or directory");
}

}  // namespace
}  // namespace tc
