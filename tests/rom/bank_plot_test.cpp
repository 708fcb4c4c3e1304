#include "rom/bank_plot.h"

#include <cstdio>

#include "rom_test_support.h"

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
        return std::stoi(XPath(path, "count(//*[@id='" + id +
                                         "']/*[contains(concat(' ', normalize-space(@class), ' "
                                         "'), ' " + cls + " ')])"));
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
    EXPECT_EQ(Count(path, "tracks", "track"), 8);
    EXPECT_EQ(Count(path, "duplicates", "dup"), 2);
    // Backwards (2, 4), outside (6), past the end (7).
    EXPECT_EQ(Count(path, "tracks", "bad"), 4);
    EXPECT_EQ(Count(path, "tracks", "open"), 1);
    EXPECT_EQ(XPath(path, "count(//*[@class='eof'])"), "2\n");  // on the strip and in the legend

    const std::string svg = test::ReadBytes(path);
    const auto boxes = Boxes(svg);
    ASSERT_EQ(boxes.size(), 8u);
    for (int64_t red : {2, 4, 6, 7})
        EXPECT_NE(BoxOf(boxes, red).cls.find("bad"), std::string::npos) << red;
    for (int64_t fine : {0, 1, 5})
        EXPECT_EQ(BoxOf(boxes, fine).cls.find("bad"), std::string::npos) << fine;
    // Without a game file, nothing is past its end.
    const std::string without = Plot(Mixed(), {}, "nofile.svg");
    EXPECT_EQ(Count(without, "tracks", "bad"), 3);
    EXPECT_EQ(XPath(without, "count(//*[@class='eof'])"), "1\n");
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
