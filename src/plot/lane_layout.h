#pragma once
// Where everything of the bank picture goes, before anything is drawn:
// the axis (the window of the map's bank, or of each bank the tracks use,
// side by side; without a map the span of the tracks), one box a track on
// it as wide as its bytes, tracks that overlap in lanes under each other,
// the tracks no axis can hold in a lane of their own under it with the
// reason, the table's own bytes, and the rows from the top. Pure geometry:
// tracks and options in, positions in pixels out.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plot/bank_plot.h"
#include "rom/address_map.h"
#include "rom/table_reader.h"
#include "tracks/track.h"

namespace tc::plot {

// Layout in pixels.
constexpr double kLeft = 70, kStripWidth = 1200, kRight = 70;
constexpr double kTitleY = 24, kCountsY = 42, kLanesTop = 58, kLaneHeight = 30, kLaneGap = 12;
constexpr double kStrayHeight = 22;   // a lane of tracks off the axis
constexpr double kTableHeight = 8;    // the table's band, just over the axis
constexpr double kSegmentGap = 16;    // between the windows of banks apart in the file
constexpr double kCharWidth = 7;      // of the 11 px labels, generously
constexpr double kMarkWidth = 3;      // a backwards track: no width of its own
constexpr double kOpenWidth = 10;     // a track without an end
constexpr double kTickSpace = 64;     // at least, between two tick labels
constexpr double kStripRight = kLeft + kStripWidth;
constexpr size_t kMaxLanes = 4;       // overlapping tracks beyond these share the last
constexpr size_t kMaxStrayLanes = 3;

// Why a track is off the axis, in the words of the picture. Boxes are
// grouped by these addresses, so each is one object in every file.
inline constexpr char kOutsideWindow[] = "outside the window";
inline constexpr char kNoOffset[] = "no file offset";
inline constexpr char kPastEnd[] = "past the end of the file";
inline constexpr char kBeyondWindow[] = "beyond the window";

// How a box is drawn; the counts under the title go by these.
enum class Style { Blue, Red, Dashed, Stray };

struct Box {
    size_t track;             // index in the list
    Style style = Style::Blue;
    const char* why = "";     // a stray box: why it is off the axis
    bool pastEnd = false;
    uint64_t from = 0, to = 0;  // on the axis: file offsets [from, to)
    size_t segment = 0;
    double x = 0, width = 0;
    size_t lane = 0;
};

// A piece of the axis: file offsets [from, to) drawn from x0 to x1.
struct Segment {
    uint64_t from, to;
    double x0 = 0, x1 = 0;
    double X(uint64_t offset) const {
        return x0 + static_cast<double>(offset - from) * (x1 - x0) / static_cast<double>(to - from);
    }
};

// Where offset lies on the axis, or at its nearer end.
double ClampedX(const std::vector<Segment>& segments, uint64_t offset);

// Console addresses of file offsets: bank and address in one of the
// windows, or a bus address after the header.
struct Addresses {
    std::vector<BankWindow> windows;
    std::optional<uint64_t> bus;  // the bus address of the first byte after the header
    uint32_t header = 0;

    bool Any() const { return !windows.empty() || bus.has_value(); }
    // "01:8000", a bus address, or "" for an offset no window holds.
    std::string At(uint64_t offset) const;
};

// A track that runs backwards: drawn as a thin mark at its start.
bool Backwards(const Track& t);
// A track with a file offset to draw it at.
bool HasOffset(const Track& t);

// The table's bytes where they lie on the axis.
struct Band {
    double x, width;
    ByteRun run;
};

struct PlotLayout {
    Addresses addresses;
    std::vector<Segment> segments;    // the axis, left to right
    uint64_t lowest = 0, highest = 0;  // the file offsets at its ends, highest excluded
    std::vector<Box> boxes;            // on the axis, in table order, duplicates left out
    std::vector<size_t> order;         // the boxes in file order
    size_t lanes = 1;
    std::vector<Box> strays;           // off the axis, left to right
    size_t strayLanes = 0;
    std::vector<Band> bands;
    // Rows from the top, in pixels.
    double stripBottom = 0, tableY = 0, axisY = 0, endsY = 0, strayTop = 0, legendY = 0;
    double width = 0, height = 0;

    double LaneTop(size_t lane) const { return kLanesTop + lane * (kLaneHeight + kLaneGap); }
    double StrayTop(size_t lane) const { return strayTop + lane * (kStrayHeight + kLaneGap); }
};

PlotLayout LayOut(const TrackList& tracks, const PlotOptions& options);

}  // namespace tc::plot
