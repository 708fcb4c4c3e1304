/*
 * Turns a track list into one SVG document, returned as a string: LayOut supplies every position,
 * and this code only writes them out, in a fixed order from the header and styles to the legend.
 * After the title and the counts line come the lane backgrounds, the boxes on the axis, the stray
 * lane, duplicate markers, table bands, the axis with its ticks and end labels, the end-of-file
 * line and the legend. While the boxes and strays are written, each one's position is recorded by
 * track number. The duplicate markers read those positions afterwards, so they must come after
 * both groups. The small helpers format numbers, escape text and build each rect's class list and
 * tooltip.
 */
#include "plot/bank_plot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "plot/lane_layout.h"
#include "text/hex_value.h"

namespace tc {

namespace {

using namespace plot;

constexpr size_t kMaxListed = 12;  // track numbers the stray lane's heading names

// The class names here are the ones AppendClasses, AppendBox and the legend write. The .gap and
// .table fills point at the pattern ids "hatch" and "tablehatch", which BankPlotSvg defines in
// <defs>.
constexpr const char* kStyle =
    "text{font-family:sans-serif;font-size:11px;fill:#222}"
    ".title{font-size:14px;font-weight:bold}.counts{font-size:12px}"
    ".track{fill:#4a7fc1}.track.alt{fill:#8fb3e0}.track.red{fill:#d62728}"
    ".track.dashed{fill:#fff;stroke:#555;stroke-dasharray:3 2}"
    ".track.stray{fill:#fde2df;stroke:#d62728;stroke-width:1.5}"
    ".label{font-size:11px;fill:#fff;text-anchor:middle}"
    ".straylabel{font-size:11px;fill:#a01a1b;text-anchor:middle}"
    ".straylane{fill:#f7f7f7}"
    ".dup{fill:#ff9f1c;stroke:#222;stroke-width:0.5}"
    ".gap{fill:url(#hatch)}.table{fill:url(#tablehatch);stroke:#2b7a2b;stroke-width:1}"
    ".tablelabel{fill:#2b7a2b}.axis{stroke:#222;stroke-width:1}"
    ".eof{stroke:#d62728;stroke-width:1.5;stroke-dasharray:5 3}"
    ".tick{font-size:10px;text-anchor:middle}"
    ".addr{font-size:10px;text-anchor:middle;fill:#666}"
    ".caption{font-size:10px;text-anchor:end;fill:#666}";

// Up to three decimals, trailing zeros dropped: short, and exact enough.
void AppendNumber(std::string& out, double value) {
    char buf[48];
    // Rounds to thousandths, e.g. 1.23456 becomes 1.235. A result of -0.0 compares equal to 0 and
    // is passed as 0.0, so "-0" is never printed.
    const double rounded = std::round(value * 1000) / 1000;
    auto r = std::to_chars(buf, buf + sizeof buf, rounded == 0 ? 0.0 : rounded,
                           std::chars_format::fixed, 3);
    // Fixed format with precision 3 always writes a '.', so trimming stops at the dot at the
    // latest: "12.500" becomes "12.5", and "7.000" becomes "7." and then "7".
    char* end = r.ptr;
    while (end[-1] == '0') --end;
    if (end[-1] == '.') --end;
    out.append(buf, end);
}

// Text as XML character data: markup escaped, bytes that are not UTF-8 and
// characters XML forbids replaced, so any title keeps the file valid.
std::string XmlText(const std::string& text) {
    std::string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        // ASCII is copied except for the four markup characters and the control characters XML 1.0
        // forbids; tab, newline and CR are kept. The forbidden ones become U+FFFD.
        if (c < 0x80) {
            if (c == '&') out += "&amp;";
            else if (c == '<') out += "&lt;";
            else if (c == '>') out += "&gt;";
            else if (c == '"') out += "&quot;";
            else if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') out += "\xEF\xBF\xBD";
            else out += static_cast<char>(c);
            ++i;
            continue;
        }
        // The lead byte sets the sequence length: F0–F4 gives four bytes, E0–EF three, C2–DF two.
        // Every other byte of 0x80 or more, including C0/C1 (which could only encode ASCII
        // overlong), is invalid as a lead.
        size_t len = c >= 0xF0 ? (c <= 0xF4 ? 4 : 0) : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        // A sequence cut off by the end of the text counts as invalid.
        if (len == 0 || i + len > n) len = 0;
        // Keeps only the payload bits of the lead byte: 0x7F>>2 is 0x1F for two bytes, 0x0F for
        // three, 0x07 for four.
        uint32_t cp = len ? c & (0x7F >> len) : 0;
        for (size_t k = 1; k < len; ++k) {
            // Every following byte must have the form 10xxxxxx, or the whole sequence is rejected.
            if ((s[i + k] & 0xC0) != 0x80) {
                len = 0;
                break;
            }
            cp = cp << 6 | (s[i + k] & 0x3F);
        }
        // Rejects overlong 3- and 4-byte forms (the 2-byte case is already excluded by the C2
        // bound), values above U+10FFFF, surrogates, and U+FFFE/U+FFFF, which XML does not allow.
        const bool fine = len && !(len == 3 && cp < 0x800) && !(len == 4 && cp < 0x10000) &&
                          cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) && cp != 0xFFFE &&
                          cp != 0xFFFF;
        if (fine) {
            out.append(text, i, len);
            i += len;
        } else {
            // Only the lead byte is skipped, so the next byte is examined again. "\xE2(" at the
            // end of the text gives U+FFFD and then "(".
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// Appends ` name="value"`.
void Attribute(std::string& out, const char* name, double value) {
    out += ' ';
    out += name;
    out += "=\"";
    AppendNumber(out, value);
    out += '"';
}

// Joins at most kMaxListed numbers with commas and counts the rest. Fifteen numbers give the first
// twelve, then " and 3 more".
std::string Listed(const std::vector<int64_t>& numbers) {
    std::string text;
    for (size_t i = 0; i < numbers.size() && i < kMaxListed; ++i)
        text += (i ? ", " : "") + std::to_string(numbers[i]);
    if (numbers.size() > kMaxListed)
        text += " and " + std::to_string(numbers.size() - kMaxListed) + " more";
    return text;
}

// "1 track", but "0 tracks" and "2 tracks".
std::string Counted(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The box's hover text. It starts with the track number, then gives the byte range or the pointer,
// then any reasons the box is drawn as it is.
std::string Tooltip(const Track& t, const Box& b, const Addresses& addresses,
                    const PlotOptions& o) {
    std::string text = "track " + std::to_string(t.number) + ": ";
    // A track with no file offset shows its pointer instead, plus its bank when that is not
    // negative. It always ends with the box's reason.
    if (!HasOffset(t)) {
        text += "pointer " + UpperHex(t.pointer);
        if (t.bank >= 0) text += " in bank " + UpperHex(static_cast<uint64_t>(t.bank));
        return text + ", " + b.why;
    }
    text += UpperHex(static_cast<uint64_t>(t.start));
    const std::string address = addresses.At(static_cast<uint64_t>(t.start));
    if (!address.empty()) text += " (" + address + ")";
    if (t.Has(kTrackOpen)) {
        text += ", open";
    } else {
        text += " to ";
        // A negative end is cast to 32 bits before it is printed, not to 64.
        text += t.end < 0 ? UpperHex(static_cast<uint32_t>(t.end)) : UpperHex(static_cast<uint64_t>(t.end));
        if (Backwards(t)) text += ", backwards";
        else text += ", " + std::to_string(static_cast<uint64_t>(t.end - t.start) + 1) + " bytes";
    }
    if (t.Has(kTrackOutside)) text += ", outside the window";
    if (b.pastEnd) {
        text += ", past the end of the file";
        if (o.fileSize) text += " (size " + UpperHex(*o.fileSize) + ")";
    }
    // This is a pointer comparison, which works because LayOut stores the constant kBeyondWindow
    // itself in why.
    if (b.why == kBeyondWindow) text += ", beyond the window";
    return text;
}

// Opens a rect and writes its class list: "track", then the style class, then the name of each
// flag that applies.
void AppendClasses(std::string& svg, const Track& t, const Box& b, bool alt) {
    svg += "<rect class=\"track";
    switch (b.style) {
        // Only blue boxes take the lighter shade, and only when the caller passes alt.
        case Style::Blue: if (alt) svg += " alt"; break;
        case Style::Red: svg += " red"; break;
        case Style::Dashed: svg += " dashed"; break;
        case Style::Stray: svg += " stray"; break;
    }
    for (const TrackFlagName& f : kTrackFlagNames) {
        // The flag classes come from the box, not from the raw flags. "duplicate" is never
        // written, because duplicates have no rect. "backwards" uses Backwards, so an end below
        // the start counts unless the track is open. "outside" also covers tracks with no offset,
        // and "past-end" uses the box's own pastEnd.
        const bool has = f.flag == kTrackDuplicate   ? false
                         : f.flag == kTrackBackwards ? Backwards(t)
                         : f.flag == kTrackOutside   ? t.Has(kTrackOutside) || !HasOffset(t)
                         : f.flag == kTrackPastEnd   ? b.pastEnd
                                                     : t.Has(f.flag);
        if (!has) continue;
        svg += ' ';
        svg += f.name;
    }
    svg += '"';
}

// A box with its tooltip, when it is wide enough to point at, and its
// number, when that fits.
void AppendBox(std::string& svg, const TrackList& tracks, const Box& b, bool alt, double y,
               double height, const Addresses& addresses, const PlotOptions& o) {
    const Track& t = tracks[b.track];
    AppendClasses(svg, t, b, alt);
    Attribute(svg, "x", b.x);
    Attribute(svg, "y", y);
    Attribute(svg, "width", b.width);
    Attribute(svg, "height", height);
    // A box too narrow to point at gets no tooltip: with many tracks
    // that halves the file.
    if (b.width < 1) {
        svg += "/>\n";
    } else {
        svg += "><title>";
        svg += Tooltip(t, b, addresses, o);
        svg += "</title></rect>\n";
    }
    const std::string label = std::to_string(t.number);
    // A number is written only when its digits at kCharWidth each, plus 4, fit in the box. Dashed
    // boxes never get a number.
    if (b.style == Style::Dashed || b.width < label.size() * kCharWidth + 4) return;
    svg += b.style == Style::Stray ? "<text class=\"straylabel\"" : "<text class=\"label\"";
    Attribute(svg, "x", b.x + b.width / 2);
    // y is a text baseline, so 4 is added to bring the text down towards the middle of the box.
    Attribute(svg, "y", y + height / 2 + 4);
    svg += '>';
    svg += label;
    svg += "</text>\n";
}

}  // namespace

std::string BankPlotSvg(const TrackList& tracks, const PlotOptions& options) {
    const PlotOptions& o = options;
    // All positions, lane counts and y values come from this layout; nothing below computes a
    // position of its own.
    const PlotLayout l = LayOut(tracks, o);

    std::string svg;
    // This only reserves space, as a guess of the output size; it does not bound the output.
    svg.reserve(4096 + tracks.size() * 110);
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\"";
    // width, height and the viewBox are the same numbers, so one user unit is one pixel.
    Attribute(svg, "width", l.width);
    Attribute(svg, "height", l.height);
    svg += " viewBox=\"0 0 ";
    AppendNumber(svg, l.width);
    svg += ' ';
    AppendNumber(svg, l.height);
    svg += "\">\n<style>";
    svg += kStyle;
    // These patterns fill the .gap and .table rects. The white full-size rect gives the picture a
    // background of its own.
    svg += "</style>\n<defs><pattern id=\"hatch\" width=\"6\" height=\"6\" "
           "patternUnits=\"userSpaceOnUse\" patternTransform=\"rotate(45)\">"
           "<rect width=\"6\" height=\"6\" fill=\"#f2f2f2\"/>"
           "<line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"6\" stroke=\"#c8c8c8\" stroke-width=\"2\"/>"
           "</pattern><pattern id=\"tablehatch\" width=\"4\" height=\"4\" "
           "patternUnits=\"userSpaceOnUse\" patternTransform=\"rotate(-45)\">"
           "<rect width=\"4\" height=\"4\" fill=\"#d9f0d3\"/>"
           "<line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"4\" stroke=\"#2b7a2b\" stroke-width=\"1.5\"/>"
           "</pattern></defs>\n<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";

    // The title, what the axis spans, and a count of what is drawn in
    // each way, taken from the boxes themselves.
    size_t drawn[4] = {};
    // The counts are indexed by the value of Style. LayOut never puts a Stray box in l.boxes, so
    // the next line sets that slot from l.strays.
    for (const Box& b : l.boxes) ++drawn[static_cast<int>(b.style)];
    drawn[static_cast<int>(Style::Stray)] = l.strays.size();
    size_t duplicates = 0;
    // Duplicates have no box, so they are counted from the track flags; each bool adds 0 or 1.
    for (const Track& t : tracks) duplicates += t.Has(kTrackDuplicate);

    std::string heading = o.title.empty() ? std::string("Tracks") : o.title;
    heading += " - " + Counted(tracks.size(), "track", "tracks");
    // With no tracks and no windows the axis is LayOut's 0..1 placeholder, so the heading gives no
    // span.
    if (!tracks.empty() || !l.addresses.windows.empty()) {
        for (size_t i = 0; i < l.segments.size(); ++i) {
            const Segment& s = l.segments[i];
            // A segment's `to` is exclusive. Only the first piece gets ", over ", e.g. ", over
            // 8000 to BFFF, C000 to FFFF".
            heading += (i ? ", " : ", over ") + UpperHex(s.from) + " to " + UpperHex(s.to - 1);
            const std::string a = l.addresses.At(s.from), z = l.addresses.At(s.to - 1);
            // Console addresses are added only when both ends of the piece have one.
            if (!a.empty() && !z.empty()) heading += " (" + a + " to " + z + ")";
        }
    }
    svg += "<text class=\"title\"";
    Attribute(svg, "x", kLeft);
    Attribute(svg, "y", kTitleY);
    svg += '>';
    // Only the heading is escaped, because it carries the caller's title, which may be any bytes.
    svg += XmlText(heading);
    svg += "</text>\n";

    std::vector<std::string> counts;
    // Zero counts are left out, so the line names only what is actually drawn.
    auto count = [&](size_t n, const char* words) {
        if (n) counts.push_back(std::to_string(n) + " " + words);
    };
    count(drawn[static_cast<int>(Style::Blue)], "in blue");
    count(drawn[static_cast<int>(Style::Red)], "in red (backwards)");
    count(drawn[static_cast<int>(Style::Dashed)], "dashed (open)");
    count(duplicates, duplicates == 1 ? "orange mark (duplicate)" : "orange marks (duplicates)");
    count(drawn[static_cast<int>(Style::Stray)], "off the axis");
    std::string countLine;
    for (const std::string& c : counts) countLine += (countLine.empty() ? "" : ", ") + c;
    svg += "<text class=\"counts\"";
    Attribute(svg, "x", kLeft);
    Attribute(svg, "y", kCountsY);
    svg += '>';
    svg += countLine.empty() ? "nothing to draw" : countLine;
    svg += "</text>\n";

    // The strip's background is what shows through where no track is.
    for (size_t lane = 0; lane < l.lanes; ++lane) {
        for (const Segment& s : l.segments) {
            svg += "<rect class=\"gap\"";
            Attribute(svg, "x", s.x0);
            Attribute(svg, "y", l.LaneTop(lane));
            Attribute(svg, "width", s.x1 - s.x0);
            Attribute(svg, "height", kLaneHeight);
            svg += "/>\n";
        }
    }

    // Boxes in file order, so that neighbours alternate in colour.
    std::unordered_map<int64_t, std::pair<const Box*, double>> boxOfNumber;
    // Maps a track number to its box and that box's lane top, for the duplicate markers further
    // down.
    boxOfNumber.reserve(l.boxes.size() + l.strays.size());
    // Each lane has its own toggle, so blue neighbours within a lane alternate shades.
    std::vector<bool> alt(l.lanes, false);
    svg += "<g id=\"tracks\">\n";
    // l.order is the box indices sorted by start offset, with ties keeping list order.
    for (size_t i : l.order) {
        const Box& b = l.boxes[i];
        // emplace keeps the first box when two boxes share a track number.
        boxOfNumber.emplace(tracks[b.track].number, std::pair{&b, l.LaneTop(b.lane)});
        AppendBox(svg, tracks, b, b.style == Style::Blue && alt[b.lane], l.LaneTop(b.lane),
                  kLaneHeight, l.addresses, o);
        // Red and dashed boxes do not flip the toggle, so the blues on either side of them still
        // alternate.
        if (b.style == Style::Blue) alt[b.lane] = !alt[b.lane];
    }
    svg += "</g>\n<g id=\"stray\">\n";
    // When there are no strays, the "stray" group is written empty.
    if (!l.strays.empty()) {
        // The lane's heading names every track in it, by why.
        std::string text = "Off the axis:";
        bool first = true;
        // The reasons are matched by pointer against the same constants LayOut stores, and are
        // listed in this fixed order. The result reads like "Off the axis: <reason> (3, 7);
        // <reason> (12)".
        for (const char* reason : {kOutsideWindow, kNoOffset, kPastEnd, kBeyondWindow}) {
            std::vector<int64_t> numbers;
            for (const Box& b : l.strays)
                if (b.why == reason) numbers.push_back(tracks[b.track].number);
            if (numbers.empty()) continue;
            std::sort(numbers.begin(), numbers.end());
            text += std::string(first ? " " : "; ") + reason + " (" + Listed(numbers) + ")";
            first = false;
        }
        svg += "<text";
        Attribute(svg, "x", kLeft);
        // The heading sits 14 units above the first stray lane.
        Attribute(svg, "y", l.strayTop - 14);
        svg += '>';
        svg += text;
        svg += "</text>\n";
        for (size_t lane = 0; lane < l.strayLanes; ++lane) {
            svg += "<rect class=\"straylane\"";
            Attribute(svg, "x", kLeft);
            Attribute(svg, "y", l.StrayTop(lane));
            Attribute(svg, "width", kStripWidth);
            Attribute(svg, "height", kStrayHeight);
            svg += "/>\n";
        }
        for (const Box& b : l.strays) {
            // Strays are registered too, so a duplicate of a stray track is marked on its stray
            // box.
            boxOfNumber.emplace(tracks[b.track].number, std::pair{&b, l.StrayTop(b.lane)});
            AppendBox(svg, tracks, b, false, l.StrayTop(b.lane), kStrayHeight, l.addresses, o);
        }
    }

    svg += "</g>\n<g id=\"duplicates\">\n";
    // A duplicate is a marker on the box of the track it repeats.
    for (const Track& t : tracks) {
        if (!t.Has(kTrackDuplicate)) continue;
        // firstWithStart is looked up as a track number.
        const auto found = boxOfNumber.find(t.firstWithStart);
        double x, y;
        if (found != boxOfNumber.end()) {
            x = found->second.first->x;
            // The marker's tip is the box's left edge, one unit above the top of its lane.
            y = found->second.second - 1;
        } else {
            // With no box for the repeated track, the marker goes at the duplicate's own start
            // (clamped onto the axis) or at the left edge, above the first lane.
            x = HasOffset(t) ? ClampedX(l.segments, static_cast<uint64_t>(t.start)) : kLeft;
            y = l.LaneTop(0) - 1;
        }
        svg += "<path class=\"dup\" d=\"M";
        AppendNumber(svg, x);
        svg += ' ';
        AppendNumber(svg, y);
        // From the tip (x, y) the path goes to (x-5, y-9), across 10 units and back: a
        // downward-pointing triangle 10 wide and 9 tall.
        svg += "l-5 -9h10z\"><title>track ";
        svg += std::to_string(t.number);
        svg += " repeats track ";
        svg += std::to_string(t.firstWithStart);
        if (HasOffset(t)) svg += " (" + UpperHex(static_cast<uint64_t>(t.start)) + ")";
        svg += "</title></path>\n";
    }

    svg += "</g>\n<g id=\"table\">\n";
    // Starting far to the left makes sure the first band always gets a word.
    double lastTableLabel = -1e9;
    for (const Band& band : l.bands) {
        svg += "<rect class=\"table\"";
        Attribute(svg, "x", band.x);
        Attribute(svg, "y", l.tableY);
        Attribute(svg, "width", band.width);
        Attribute(svg, "height", kTableHeight);
        // The end is inclusive: offset 200 with 16 bytes reads "200 to 20F (16 bytes)".
        svg += "><title>table: " + UpperHex(band.run.offset) + " to " +
               UpperHex(band.run.offset + band.run.bytes - 1) + " (" +
               std::to_string(band.run.bytes) + " bytes)</title></rect>\n";
        // One word for pieces close together (the halves of a split table).
        if (band.x - lastTableLabel < 60) continue;
        lastTableLabel = band.x;
        // The word goes right of the band when 40 units remain before the strip's right edge;
        // otherwise it goes left, anchored at its end.
        const bool right = band.x + band.width + 40 <= kStripRight;
        svg += "<text class=\"tablelabel\"";
        Attribute(svg, "x", right ? band.x + band.width + 4 : band.x - 4);
        Attribute(svg, "y", l.tableY + kTableHeight);
        svg += right ? ">table</text>\n" : " text-anchor=\"end\">table</text>\n";
    }
    svg += "</g>\n";

    // The axis: ticks at a round hex step in each piece, file offsets over
    // console addresses, the ends spelled out.
    for (const Segment& s : l.segments) {
        svg += "<line class=\"axis\"";
        Attribute(svg, "x1", s.x0);
        Attribute(svg, "y1", l.axisY);
        Attribute(svg, "x2", s.x1);
        Attribute(svg, "y2", l.axisY);
        svg += "/>\n";
    }
    if (l.addresses.Any()) {
        svg += "<text class=\"caption\"";
        Attribute(svg, "x", kLeft - 26);
        Attribute(svg, "y", l.axisY + 17);
        svg += ">offset</text>\n<text class=\"caption\"";
        Attribute(svg, "x", kLeft - 26);
        Attribute(svg, "y", l.axisY + 30);
        svg += ">address</text>\n";
    }
    // Shared by all segments, so ticks at the end of one piece and the start of the next keep
    // kTickSpace apart.
    double lastLabel = -kTickSpace;
    for (const Segment& s : l.segments) {
        const uint64_t span = s.to - s.from;
        // About 8 ticks across the whole strip, scaled to this piece's width and never fewer than
        // 1. A piece half the strip wide gets 4.
        const uint64_t most = std::max<uint64_t>(
            1, static_cast<uint64_t>(8 * (s.x1 - s.x0) / kStripWidth + 0.5));
        uint64_t step = 1;
        // Takes the smallest step of 1, 2, 4 or 8 times a power of 16 that gives at most `most`
        // ticks. For span 4000 with most 8: 4000/800 = 8, so the step is 800.
        for (uint64_t unit = 1;; unit *= 16) {
            bool found = false;
            for (uint64_t m : {1, 2, 4, 8}) {
                if (span / (unit * m) <= most) {
                    step = unit * m;
                    found = true;
                    break;
                }
            }
            if (found) break;
        }
        // Rounds `from` up to a multiple of the step: 8010 with step 800 gives 8800.
        const uint64_t firstTick = s.from % step == 0 ? s.from : s.from - s.from % step + step;
        // Besides the upper bound, the loop stops if `at += step` wraps past the top of uint64_t
        // and falls below `from`.
        for (uint64_t at = firstTick; at >= s.from && at < s.to; at += step) {
            const double x = s.X(at);
            // A tick too close to the last drawn one is skipped entirely, label and all.
            if (x - lastLabel < kTickSpace) continue;
            lastLabel = x;
            svg += "<line class=\"axis\"";
            Attribute(svg, "x1", x);
            Attribute(svg, "y1", l.axisY);
            Attribute(svg, "x2", x);
            Attribute(svg, "y2", l.axisY + 5);
            svg += "/><text class=\"tick\"";
            Attribute(svg, "x", x);
            Attribute(svg, "y", l.axisY + 17);
            svg += '>';
            svg += UpperHex(at);
            svg += "</text>\n";
            const std::string address = l.addresses.At(at);
            if (address.empty()) continue;
            svg += "<text class=\"addr\"";
            Attribute(svg, "x", x);
            Attribute(svg, "y", l.axisY + 30);
            svg += '>';
            svg += address;
            svg += "</text>\n";
        }
    }
    auto withAddress = [&](uint64_t offset) {
        const std::string a = l.addresses.At(offset);
        return UpperHex(offset) + (a.empty() ? "" : " (" + a + ")");
    };
    svg += "<text";
    Attribute(svg, "x", kLeft);
    Attribute(svg, "y", l.endsY);
    svg += ">&#8592; " + withAddress(l.lowest) + "</text>\n<text";
    Attribute(svg, "x", kStripRight);
    Attribute(svg, "y", l.endsY);
    // l.highest is exclusive, so the right-hand label gives the last offset.
    svg += " text-anchor=\"end\">" + withAddress(l.highest - 1) + " &#8594;</text>\n<text";
    Attribute(svg, "x", kLeft + kStripWidth / 2);
    Attribute(svg, "y", l.endsY);
    svg += " text-anchor=\"middle\">";
    svg += l.addresses.Any() ? "file offset and console address (hex)" : "file offset (hex)";
    svg += "</text>\n";

    if (o.fileSize) {
        for (const Segment& s : l.segments) {
            // The line is drawn only inside a segment that holds the file size, counting that
            // segment's exclusive end. The break means at most one line is drawn.
            if (*o.fileSize < s.from || *o.fileSize > s.to) continue;
            // At exactly the segment's end, x1 is used; for the last segment, LayOut sets x1 to
            // the strip's right edge.
            const double x = *o.fileSize == s.to ? s.x1 : s.X(*o.fileSize);
            svg += "<line class=\"eof\"";
            Attribute(svg, "x1", x);
            Attribute(svg, "y1", kLanesTop - 14);
            Attribute(svg, "x2", x);
            Attribute(svg, "y2", l.stripBottom + 4);
            svg += "><title>end of the file (" + UpperHex(*o.fileSize) + ")</title></line>\n";
            break;
        }
    }

    // The legend, in three rows, in the words of the counts.
    struct Entry {
        const char* swatch;
        const char* text;
    };
    static const Entry kEntries[] = {
        {"<rect class=\"swatch track\" width=\"12\" height=\"12\"/>"
         "<rect class=\"swatch track alt\" x=\"12\" width=\"12\" height=\"12\"/>",
         "in blue: a track, as wide as its bytes"},
        {"<rect class=\"swatch track red\" width=\"24\" height=\"12\"/>",
         "in red: backwards (a negative size)"},
        {"<rect class=\"swatch track dashed\" x=\"0.5\" y=\"0.5\" width=\"23\" height=\"11\"/>",
         "dashed: open (no end)"},
        {"<path class=\"dup\" d=\"M12 12l-5 -9h10z\"/>", "orange mark: a duplicate, on the track it repeats"},
        {"<rect class=\"swatch track stray\" x=\"0.75\" y=\"0.75\" width=\"22.5\" height=\"10.5\"/>",
         "off the axis: outside the window or past the end"},
        {"<rect class=\"gap\" width=\"24\" height=\"12\"/>", "no track"},
        {"<rect class=\"swatch table\" y=\"2\" width=\"24\" height=\"8\"/>", "the table's own bytes"},
        {"<line class=\"eof\" x1=\"12\" y1=\"-2\" x2=\"12\" y2=\"14\"/>", "end of the file"},
    };
    svg += "<g id=\"legend\">\n";
    for (size_t i = 0; i < std::size(kEntries); ++i) {
        // Three entries per row, 400 apart, with rows 22 apart. Entry 4 sits at kLeft+400,
        // legendY+22. Eight entries fill three rows, inside the 66 units that LayOut leaves below
        // legendY.
        const double x = kLeft + (i % 3) * 400, y = l.legendY + (i / 3) * 22;
        svg += "<g transform=\"translate(";
        AppendNumber(svg, x);
        svg += ' ';
        AppendNumber(svg, y);
        svg += ")\">";
        svg += kEntries[i].swatch;
        svg += "<text x=\"32\" y=\"10\">";
        svg += kEntries[i].text;
        svg += "</text></g>\n";
    }
    svg += "</g>\n</svg>\n";
    return svg;
}

}  // namespace tc
