/*
 * Draws a track list as an SVG strip of file offsets. Each located track that is not a duplicate
 * becomes a box scaled to its byte range, overlapping boxes are spread over at most four lanes,
 * and duplicates become markers on the box of the track they repeat. BankPlotSvg first works out
 * the range, the boxes and their lanes, then appends the markup in one pass: title, lane
 * backgrounds, boxes with tooltips and labels, duplicate markers, a hex axis, an end-of-file line
 * and a legend. WriteBankPlot renders the whole text and hands it to WholeFile, which is committed
 * after the write.
 */
#include "rom/bank_plot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "output/whole_file.h"
#include "text/hex_value.h"

namespace tc {

namespace {

// Layout in pixels.
constexpr double kLeft = 70, kStripWidth = 1200, kRight = 70;
// Vertical positions: the title baseline, the top of the first lane, the lane height and the gap
// between lanes.
constexpr double kTitleY = 24, kLanesTop = 58, kLaneHeight = 30, kLaneGap = 12;
// Decides whether a track number fits inside its box.
constexpr double kCharWidth = 7;      // of the 11 px labels, generously
constexpr double kMarkWidth = 3;      // a backwards track: no width of its own
constexpr double kOpenWidth = 10;     // a track without an end
constexpr size_t kMaxLanes = 4;       // overlapping tracks beyond these share the last

// The CSS classes used by boxes, markers and the axis. The gap fill refers to the hatch pattern
// defined in the document's defs.
constexpr const char* kStyle =
    "text{font-family:sans-serif;font-size:11px;fill:#222}"
    ".title{font-size:14px;font-weight:bold}"
    ".track{fill:#4a7fc1}.track.alt{fill:#8fb3e0}"
    ".track.bad{fill:#d62728}.track.open{fill:#fff;stroke:#555;stroke-dasharray:3 2}"
    ".label{font-size:11px;fill:#fff;text-anchor:middle}"
    ".dup{fill:#ff9f1c;stroke:#222;stroke-width:0.5}"
    ".gap{fill:url(#hatch)}.axis{stroke:#222;stroke-width:1}"
    ".eof{stroke:#d62728;stroke-width:1.5;stroke-dasharray:5 3}"
    ".tick{font-size:10px;text-anchor:middle}";

// Up to three decimals, trailing zeros dropped: short, and exact enough.
void AppendNumber(std::string& out, double value) {
    char buf[48];
    // Rounds to thousandths, and a zero result, including -0, prints as 0. 12.5 prints "12.500"
    // and is trimmed to "12.5"; 70 prints "70.000" and is trimmed to "70". The zero loop stops at
    // the point, so the integer part is never cut.
    const double rounded = std::round(value * 1000) / 1000;
    auto r = std::to_chars(buf, buf + sizeof buf, rounded == 0 ? 0.0 : rounded,
                           std::chars_format::fixed, 3);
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
        // The lead byte sets the length: C2 to DF two bytes, E0 to EF three, F0 to F4 four. 80 to
        // C1 and F5 to FF are invalid, and so is a sequence that would run past the end.
        size_t len = c >= 0xF0 ? (c <= 0xF4 ? 4 : 0) : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (len == 0 || i + len > n) len = 0;
        // The payload bits of the lead byte: 0x7F>>2 = 0x1F for two bytes, 0x0F for three, 0x07
        // for four.
        uint32_t cp = len ? c & (0x7F >> len) : 0;
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) {
                len = 0;
                break;
            }
            cp = cp << 6 | (s[i + k] & 0x3F);
        }
        // Refuses overlong three- and four-byte forms, values above 10FFFF, surrogates, and FFFE
        // and FFFF.
        const bool fine = len && !(len == 3 && cp < 0x800) && !(len == 4 && cp < 0x10000) &&
                          cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) && cp != 0xFFFE &&
                          cp != 0xFFFF;
        if (fine) {
            out.append(text, i, len);
            i += len;
        } else {
            // An invalid sequence costs only its lead byte, which becomes U+FFFD. The bytes after
            // it are examined again as new starts.
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// One drawn box per track that is located and is not a duplicate.
struct Box {
    size_t track;    // index in the list
    uint64_t from;   // file offsets, [from, to)
    uint64_t to;
    bool bad;
    bool open;
    bool markOnly;   // drawn with kMarkWidth: no byte count of its own
    size_t lane = 0;
};

}  // namespace

std::string BankPlotSvg(const TrackList& tracks, const PlotOptions& options) {
    const bool haveFile = options.fileSize.has_value();
    const uint64_t fileSize = options.fileSize.value_or(0);

    // The strip's range. With a game file, tracks running past its end are
    // cut at the end of the file or the highest start, whichever is later,
    // so that a wild end does not squeeze everything else into a line.
    uint64_t lowest = UINT64_MAX, highestStart = 0;
    // Duplicates and unlocated tracks are left out of the range, as they are left out of the
    // boxes.
    for (const Track& t : tracks) {
        if (t.Has(kTrackDuplicate) || !t.located) continue;
        lowest = std::min<uint64_t>(lowest, t.start);
        highestStart = std::max<uint64_t>(highestStart, t.start);
    }
    // cut is at least one past the highest start, so a cut box keeps its start byte. With a file
    // size of 0x100 and a start at 0x200, an end at 0x900 gives to = 0x901, which is cut to 0x201.
    const uint64_t cut = std::max(fileSize, highestStart + 1);

    std::vector<Box> boxes;
    boxes.reserve(tracks.size());
    uint64_t highest = 0;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const Track& t = tracks[i];
        if (t.Has(kTrackDuplicate) || !t.located) continue;
        // Every box starts as a one-byte mark, and only a forward track with an end gets its real
        // width.
        Box b{i, static_cast<uint64_t>(t.start), static_cast<uint64_t>(t.start) + 1, false, false, true};
        // A track counts as backwards by its flag, or when its end lies below its start. Open
        // tracks have no end to compare.
        const bool backwards = t.Has(kTrackBackwards) || (!t.Has(kTrackOpen) && t.end < t.start);
        if (t.Has(kTrackOpen)) {
            b.open = true;
        } else if (!backwards) {
            b.to = static_cast<uint64_t>(t.end) + 1;
            b.markOnly = false;
            // Running past the end of the file makes the box red and cuts it.
            if (haveFile && b.to > fileSize) {
                b.bad = true;
                b.to = std::min(b.to, cut);
            }
        }
        // Red means cut at the file's end, backwards, or outside the window.
        b.bad = b.bad || backwards || t.Has(kTrackOutside);
        highest = std::max(highest, b.to);
        boxes.push_back(b);
    }
    // Without boxes, lowest is reset from UINT64_MAX so that the strip spans 0 to 0.
    if (boxes.empty()) lowest = highest = 0;
    // A span of at least 1 keeps the scale finite. Boxes from 0x8000 up to 0x10000 give a span of
    // 0x8000, so each byte is 1200/32768 px wide.
    const uint64_t span = std::max<uint64_t>(highest - lowest, 1);
    const double scale = kStripWidth / static_cast<double>(span);
    auto xOf = [&](uint64_t offset) { return kLeft + static_cast<double>(offset - lowest) * scale; };

    // Overlapping tracks (a table out of order) go to lanes below each other.
    std::vector<size_t> order(boxes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The stable sort keeps list order among equal starts.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return boxes[a].from < boxes[b].from; });
    std::vector<uint64_t> laneEnd;
    for (size_t i : order) {
        Box& b = boxes[i];
        size_t lane = 0;
        while (lane < laneEnd.size() && laneEnd[lane] > b.from) ++lane;
        if (lane == laneEnd.size()) {
            if (laneEnd.size() < kMaxLanes) laneEnd.push_back(0);
            else lane = laneEnd.size() - 1;
        }
        b.lane = lane;
        laneEnd[lane] = std::max(laneEnd[lane], b.to);
    }
    // At least one lane is drawn, even with no boxes.
    const size_t lanes = std::max<size_t>(laneEnd.size(), 1);
    auto laneTop = [&](size_t lane) { return kLanesTop + lane * (kLaneHeight + kLaneGap); };
    const double stripBottom = laneTop(lanes - 1) + kLaneHeight;
    const double axisY = stripBottom + 8;
    const double legendY = axisY + 52;
    const double width = kLeft + kStripWidth + kRight;
    const double height = legendY + 70;

    std::string svg;
    svg.reserve(4096 + boxes.size() * 110);
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"";
    AppendNumber(svg, width);
    svg += "\" height=\"";
    AppendNumber(svg, height);
    svg += "\" viewBox=\"0 0 ";
    AppendNumber(svg, width);
    svg += ' ';
    AppendNumber(svg, height);
    svg += "\">\n<style>";
    svg += kStyle;
    svg += "</style>\n<defs><pattern id=\"hatch\" width=\"6\" height=\"6\" "
           "patternUnits=\"userSpaceOnUse\" patternTransform=\"rotate(45)\">"
           "<rect width=\"6\" height=\"6\" fill=\"#f2f2f2\"/>"
           "<line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"6\" stroke=\"#c8c8c8\" stroke-width=\"2\"/>"
           "</pattern></defs>\n<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";

    size_t duplicates = 0, bad = 0;
    for (const Track& t : tracks) duplicates += t.Has(kTrackDuplicate);
    for (const Box& b : boxes) bad += b.bad;
    svg += "<text class=\"title\" x=\"";
    AppendNumber(svg, kLeft);
    svg += "\" y=\"";
    AppendNumber(svg, kTitleY);
    svg += "\">";
    std::string heading = options.title.empty() ? std::string("Tracks") : options.title;
    heading += " - " + std::to_string(tracks.size()) + (tracks.size() == 1 ? " track" : " tracks");
    // The range in the title is inclusive, hence highest - 1.
    if (!boxes.empty()) heading += ", " + UpperHex(lowest) + " to " + UpperHex(highest - 1);
    heading += ", " + std::to_string(duplicates) + " duplicate" + (duplicates == 1 ? "" : "s") +
               ", " + std::to_string(bad) + " in red";
    svg += XmlText(heading);
    svg += "</text>\n";

    // The strip's background is what shows through where no track is.
    for (size_t lane = 0; lane < lanes; ++lane) {
        svg += "<rect class=\"gap\" x=\"";
        AppendNumber(svg, kLeft);
        svg += "\" y=\"";
        AppendNumber(svg, laneTop(lane));
        svg += "\" width=\"";
        AppendNumber(svg, kStripWidth);
        svg += "\" height=\"";
        AppendNumber(svg, kLaneHeight);
        svg += "\"/>\n";
    }

    // Boxes in file order, so that neighbours alternate in colour.
    std::unordered_map<int64_t, size_t> boxOfNumber;
    boxOfNumber.reserve(boxes.size());
    // Alternation is per lane. It toggles for red and open boxes too, so the box after a red one
    // is coloured as if the red one had been normal.
    std::vector<bool> alt(lanes, false);
    svg += "<g id=\"tracks\">\n";
    for (size_t i : order) {
        const Box& b = boxes[i];
        const Track& t = tracks[b.track];
        // emplace keeps the first box for a track number, and the duplicate markers look up that
        // box.
        boxOfNumber.emplace(t.number, i);
        const double x = xOf(b.from);
        const double w = b.open       ? kOpenWidth
                         : b.markOnly ? kMarkWidth
                                      : std::max(xOf(b.to) - x, 0.0);
        svg += "<rect class=\"track";
        if (b.open) svg += " open";
        else if (b.bad) svg += " bad";
        else if (alt[b.lane]) svg += " alt";
        alt[b.lane] = !alt[b.lane];
        svg += "\" x=\"";
        AppendNumber(svg, x);
        svg += "\" y=\"";
        AppendNumber(svg, laneTop(b.lane));
        svg += "\" width=\"";
        AppendNumber(svg, w);
        svg += "\" height=\"";
        AppendNumber(svg, kLaneHeight);
        // A box too narrow to point at gets no tooltip: with many tracks
        // that halves the file.
        if (w < 1) {
            svg += "\"/>\n";
        } else {
            svg += "\"><title>track ";
            svg += std::to_string(t.number);
            svg += ": ";
            svg += UpperHex(static_cast<uint64_t>(t.start));
            if (t.Has(kTrackOpen)) {
                svg += ", open";
            } else {
                svg += " to ";
                svg += UpperHex(static_cast<uint32_t>(t.end));
                if (b.markOnly) svg += ", backwards";
                else svg += ", " + std::to_string(t.end - t.start + 1) + " bytes";
            }
            if (t.Has(kTrackOutside)) svg += ", outside the window";
            // Past the end is judged on the uncut end.
            if (haveFile && !b.markOnly && static_cast<uint64_t>(t.end) >= fileSize)
                svg += ", past the end of the file";
            svg += "</title></rect>\n";
        }

        const std::string label = std::to_string(t.number);
        // A number is drawn only in a box wide enough for it: three digits need 3 * 7 + 4 = 25 px.
        if (!b.open && w >= label.size() * kCharWidth + 4) {
            svg += "<text class=\"label\" x=\"";
            AppendNumber(svg, x + w / 2);
            svg += "\" y=\"";
            AppendNumber(svg, laneTop(b.lane) + kLaneHeight / 2 + 4);
            svg += "\">";
            svg += label;
            svg += "</text>\n";
        }
    }

    svg += "</g>\n<g id=\"duplicates\">\n";
    // A duplicate is a marker on the box of the track it repeats.
    for (const Track& t : tracks) {
        if (!t.Has(kTrackDuplicate)) continue;
        const auto found = boxOfNumber.find(t.firstWithStart);
        // A duplicate whose first track has no box is marked in lane 0.
        const size_t lane = found == boxOfNumber.end() ? 0 : boxes[found->second].lane;
        // The start is clamped into the drawn range, so xOf never sees an offset below lowest.
        const double x = xOf(std::clamp<uint64_t>(static_cast<uint64_t>(t.start), lowest, highest));
        // The triangle's tip sits on the lane's top edge and it points down from above.
        const double y = laneTop(lane) - 1;
        svg += "<path class=\"dup\" d=\"M";
        AppendNumber(svg, x);
        svg += ' ';
        AppendNumber(svg, y);
        svg += "l-5 -9h10z\"><title>track ";
        svg += std::to_string(t.number);
        svg += " repeats track ";
        svg += std::to_string(t.firstWithStart);
        svg += " (";
        svg += UpperHex(static_cast<uint64_t>(t.start));
        svg += ")</title></path>\n";
    }

    svg += "</g>\n";
    // The axis: ticks at a round hex step, the ends of the strip spelled out.
    svg += "<line class=\"axis\" x1=\"";
    AppendNumber(svg, kLeft);
    svg += "\" y1=\"";
    AppendNumber(svg, axisY);
    svg += "\" x2=\"";
    AppendNumber(svg, kLeft + kStripWidth);
    svg += "\" y2=\"";
    AppendNumber(svg, axisY);
    svg += "\"/>\n";
    // The step is the smallest of 1, 2, 4 or 8 times a power of 16 that gives at most 8 intervals.
    // A span of 0x8000 gives step 0x1000: 0x800 would give 16 intervals.
    uint64_t step = 1;
    for (uint64_t unit = 1;; unit *= 16) {
        bool found = false;
        for (uint64_t m : {1, 2, 4, 8}) {
            if (span / (unit * m) <= 8) {
                step = unit * m;
                found = true;
                break;
            }
        }
        if (found) break;
    }
    // The first multiple of the step at or above lowest.
    const uint64_t firstTick = (lowest + step - 1) / step * step;
    for (uint64_t at = firstTick; at <= highest; at += step) {
        const double x = xOf(at);
        svg += "<line class=\"axis\" x1=\"";
        AppendNumber(svg, x);
        svg += "\" y1=\"";
        AppendNumber(svg, axisY);
        svg += "\" x2=\"";
        AppendNumber(svg, x);
        svg += "\" y2=\"";
        AppendNumber(svg, axisY + 5);
        svg += "\"/><text class=\"tick\" x=\"";
        AppendNumber(svg, x);
        svg += "\" y=\"";
        AppendNumber(svg, axisY + 17);
        svg += "\">";
        svg += UpperHex(at);
        svg += "</text>\n";
    }
    svg += "<text x=\"";
    AppendNumber(svg, kLeft);
    svg += "\" y=\"";
    AppendNumber(svg, axisY + 33);
    svg += "\">&#8592; " + UpperHex(lowest) + "</text>\n<text x=\"";
    AppendNumber(svg, kLeft + kStripWidth);
    svg += "\" y=\"";
    AppendNumber(svg, axisY + 33);
    // The right end is the last byte shown, or lowest when the strip is empty.
    svg += "\" text-anchor=\"end\">" + UpperHex(highest > lowest ? highest - 1 : lowest) +
           " &#8594;</text>\n<text x=\"";
    AppendNumber(svg, kLeft + kStripWidth / 2);
    svg += "\" y=\"";
    AppendNumber(svg, axisY + 33);
    svg += "\" text-anchor=\"middle\">file offset (hex)</text>\n";

    // The end-of-file line is drawn only inside the drawn range, and only when there are boxes.
    if (haveFile && fileSize >= lowest && fileSize <= highest && !boxes.empty()) {
        const double x = xOf(fileSize);
        svg += "<line class=\"eof\" x1=\"";
        AppendNumber(svg, x);
        svg += "\" y1=\"";
        AppendNumber(svg, kLanesTop - 14);
        svg += "\" x2=\"";
        AppendNumber(svg, x);
        svg += "\" y2=\"";
        AppendNumber(svg, stripBottom + 4);
        svg += "\"><title>end of the file (" + UpperHex(fileSize) + ")</title></line>\n";
    }

    // The legend, in two rows.
    struct Entry {
        const char* swatch;
        const char* text;
    };
    static const Entry kEntries[] = {
        {"<rect class=\"track\" width=\"12\" height=\"12\"/>"
         "<rect class=\"track alt\" x=\"12\" width=\"12\" height=\"12\"/>",
         "track (width by byte count)"},
        {"<rect class=\"gap\" width=\"24\" height=\"12\"/>", "no track"},
        {"<path class=\"dup\" d=\"M12 12l-5 -9h10z\"/>", "duplicate, on the track it repeats"},
        {"<rect class=\"track bad\" width=\"24\" height=\"12\"/>",
         "backwards, outside the window or past the end of the file"},
        {"<rect class=\"track open\" x=\"0.5\" y=\"0.5\" width=\"23\" height=\"11\"/>",
         "open (no end)"},
        {"<line class=\"eof\" x1=\"12\" y1=\"-2\" x2=\"12\" y2=\"14\"/>", "end of the file"},
    };
    svg += "<g id=\"legend\">\n";
    for (size_t i = 0; i < std::size(kEntries); ++i) {
        // Three entries a row, 400 px apart, so entry index 3 starts the second row.
        const double x = kLeft + (i % 3) * 400, y = legendY + (i / 3) * 22;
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

bool WriteBankPlot(const std::string& path, const TrackList& tracks, const PlotOptions& options,
                   std::string& error) {
    const std::string svg = BankPlotSvg(tracks, options);
    WholeFile out;
    // Nothing is written when the file cannot be opened. The error then comes from WholeFile.
    if (!out.Open(path, error)) return false;
    out.Write(svg);
    // The result of the commit is the function's result.
    return out.Commit(error);
}

}  // namespace tc
