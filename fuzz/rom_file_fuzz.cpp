// Game files and the options that read them, from random bytes: entry
// layouts parsed and tables decoded with them, maps resolved and applied,
// tracks planned for extraction and drawn. Never a
// crash, never a read outside the file (the file is an exact-size heap
// copy, so the sanitizer sees one), and what comes out holds together.
//
// Input: 12 bytes of numbers (table offset, second offset, count and
// shape bits), then four texts ended by NUL (entry layout, map name,
// --count text, --header or --table-addr text), then the game file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/track_builder.h"
#include "plot/bank_plot.h"
#include "rom/address_map.h"
#include "rom/extract.h"
#include "rom/game_file.h"
#include "rom/entry_layout.h"
#include "rom/table_reader.h"
#include "text/hex_value.h"
#include "text/numbers.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

std::string_view TakeText(std::string_view& rest) {
    const size_t nul = rest.find('\0');
    const std::string_view text = rest.substr(0, nul);
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    return text;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

size_t Occurrences(std::string_view text, std::string_view what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

bool ValidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        if (i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

// Tracks from a table's entries the way the command makes them: through
// a map function when the entries bring banks or the pointers are wide,
// else by a round's arithmetic. A few are marked open besides, as sorted
// sizes would leave them.
tc::TrackList Tracks(const std::vector<tc::TableEntry>& entries, const tc::MapSettings& s,
                     const tc::AddressMap* map, uint32_t header, bool located) {
    std::vector<uint32_t> pointers;
    std::vector<int64_t> banks, starts;
    for (const tc::TableEntry& e : entries) {
        pointers.push_back(e.pointer);
        banks.push_back(e.bank);
        if (located && map) {
            const auto offset = tc::LocatePointer(*map, header, static_cast<uint32_t>(e.bank & 0xFF),
                                                  map->Banked() ? e.pointer & 0xFFFF : e.pointer);
            starts.push_back(offset ? static_cast<int64_t>(*offset) : tc::kNoStart);
        } else {
            starts.push_back(tc::TrackStart(static_cast<uint16_t>(e.pointer),
                                            static_cast<int32_t>(s.strip),
                                            static_cast<int32_t>(s.base)));
        }
    }
    tc::TrackRules rules;
    if (!located) {
        rules.windowLow = s.low;
        rules.windowHigh = s.high;
    }
    tc::TrackList tracks = tc::BuildTrackList({pointers, banks, starts}, rules);
    for (size_t k = 6; k < tracks.size(); k += 7)
        if (tracks[k].start & 1) tracks[k].flags |= tc::kTrackOpen;
    return tracks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t numbers[12] = {};
    std::memcpy(numbers, data, size < 12 ? size : 12);
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    rest = size < 12 ? std::string_view() : rest.substr(12);
    const std::string_view layoutText = TakeText(rest);
    const std::string_view mapText = TakeText(rest);
    const std::string_view countText = TakeText(rest);
    const std::string_view headerText = TakeText(rest);
    const tc::GameFile file = tc::GameFile::FromBytes(rest);
    Check(file.Size() == rest.size());

    // The layout: what the parser takes has one pointer field, a size that
    // is the sum of its fields, and fields inside the entry.
    tc::TablePlace place;
    std::string error;
    if (tc::ParseEntryLayout(layoutText, place.layout, error)) {
        const tc::EntryLayout& l = place.layout;
        Check(l.pointerBytes >= 2 && l.pointerBytes <= 4);
        Check(l.pointerAt + l.pointerBytes <= l.size);
        Check(!l.bankAt || *l.bankAt < l.size);
        Check(l.size <= 4 + 1 + 255 * layoutText.size());
        Check(layoutText.find("p") != std::string_view::npos);
    } else {
        Check(!error.empty() && error.find('\n') == std::string::npos);
        place.layout = tc::EntryLayout{};
    }

    // Offsets mostly near the file, so that tables fit often and just fail
    // at the end as often.
    uint32_t first = Le32(numbers), second = Le32(numbers + 4);
    if (!(numbers[11] & 0x80)) {
        first %= static_cast<uint32_t>(rest.size() + 8);
        second %= static_cast<uint32_t>(rest.size() + 8);
    }
    // Few entries: every check below is linear in them, and a short table
    // already meets every case.
    constexpr uint32_t kMost = 20;
    uint32_t count = 1 + (uint32_t{numbers[8]} | uint32_t{numbers[9]} << 8) % kMost;
    uint32_t typed = 0;
    if (tc::ParseWholeNumber(countText, typed)) count = typed % kMost + 1;

    const bool split = numbers[10] & 1;
    place.split = split;
    place.offset = first;
    place.lo = first;
    place.hi = second;
    if (numbers[10] & 0x10) place.bankTable = second ^ 1;
    switch (numbers[11] & 3) {
        case 0: place.count = count; break;
        case 1: place.until = Le32(numbers + 8) & (numbers[11] & 4 ? 0xFF : 0xFFFF); break;
        case 2: place.tableEnd = uint64_t{first} + count * (split ? 1 : place.layout.size) + (numbers[11] >> 3 & 1); break;
        default: place.count = count; break;
    }
    place.pointerCarriesBank = numbers[11] & 0x20;
    place.bankAdd = numbers[9];
    std::vector<tc::TableEntry> entries;
    const bool read = tc::ReadTable(file, place, entries, error);
    if (read) {
        const uint64_t stride = split ? 1 : place.layout.size;
        for (size_t k = 0; k < entries.size(); ++k) {
            const tc::TableEntry& e = entries[k];
            Check(e.index == k);
            Check(e.offset == (split ? first : place.offset) + k * stride);
            if (split) {
                Check(e.pointer == (uint32_t{file.Bytes(second + k, 1)[0]} << 8 |
                                    file.Bytes(first + k, 1)[0]));
            } else {
                const auto bytes = file.Bytes(e.offset, place.layout.size);
                Check(bytes.size() == place.layout.size);
                Check(e.pointer == tc::PointerOf(place.layout, bytes.data()));
                Check(e.pointer < (uint64_t{1} << (8 * place.layout.pointerBytes)));
            }
            // --until ends the table before its pointer, never inside it.
            if (place.until) Check(e.pointer != *place.until);
        }
        if (place.count) Check(entries.size() == *place.count);
        Check(!entries.empty());
    } else {
        Check(!error.empty() && StartsWith(error, "--"));
        entries.clear();
    }

    tc::MapSettings settings;
    tc::AddressMap map;
    bool haveMap = false;
    uint32_t header = 0;
    if (tc::ParseAddressMap(mapText, map, error)) {
        haveMap = true;
        bool documented = false;
        for (std::string_view name : {"lorom", "hirom", "exhirom", "gb", "nes", "gba", "genesis"})
            documented = documented || StartsWith(mapText, name);
        Check(documented);
        std::optional<uint32_t> given;
        uint32_t value = 0;
        if (!headerText.empty() && tc::ParseHexNumber(headerText, value)) given = value;
        const tc::GameFile* which = numbers[10] & 2 ? nullptr : &file;
        header = given ? *given : tc::DetectHeader(map, which);
        if (map.bank && tc::ResolveMap(map, which, given, settings, error)) {
            Check(settings.low <= settings.high);
            Check(!tc::OutsideWindow(settings, settings.low));
            Check(!tc::OutsideWindow(settings, settings.high));
            Check(settings.header == header);
            Check(settings.base >= settings.header);
        } else if (map.bank) {
            Check(StartsWith(error, "--header: ") || StartsWith(error, "--map: "));
            settings = {};
        }
        // A located pointer lies at or after the header.
        for (const tc::TableEntry& e : entries) {
            const auto offset = tc::LocatePointer(map, header, e.pointer >> 16 & 0xFF, e.pointer & 0xFFFF);
            if (offset) Check(*offset >= header);
        }
        uint64_t at = 0;
        if (tc::LocateAddress(map, header, headerText, at, error)) Check(at >= header);
        else Check(StartsWith(error, "--table-addr: "));
    } else {
        Check(StartsWith(error, "--map: "));
        settings.base = Le32(numbers + 8) & 0xFFFF;
        settings.strip = numbers[11] & 0x40 ? 0x8000 : 0;
    }

    const bool located = haveMap && (!map.bank || !map.Banked());
    const tc::TrackList tracks = Tracks(entries, settings, haveMap ? &map : nullptr, header, located);
    const tc::ExtractPlan plan = tc::PlanExtraction(file, tracks, tc::ManifestSource{});
    Check(plan.pieces.size() == tracks.size());
    for (const tc::TrackPiece& p : plan.pieces) {
        const bool hasBytes = p.fate == tc::PieceFate::Written || p.fate == tc::PieceFate::Duplicate;
        Check(!hasBytes || file.Contains(static_cast<uint64_t>(p.start), p.ByteCount()));
        Check(p.hashed == hasBytes);
        Check(p.fileName.empty() == (p.fate != tc::PieceFate::Written));
        if (p.HasProblem()) Check(StartsWith(tc::ProblemMessage(p, plan.fileSize), "track "));
    }
    // The manifest is numbers and fixed words (the tests parse it for
    // real): an entry per track, brackets that pair up.
    const std::string manifest = tc::ManifestJson(plan);
    Check(Occurrences(manifest, "{\"track\": ") == tracks.size());
    Check(Occurrences(manifest, "{") == Occurrences(manifest, "}"));
    Check(Occurrences(manifest, "[") == Occurrences(manifest, "]"));

    tc::PlotOptions options{std::string(mapText) + std::string(headerText), {}};
    if (numbers[10] & 8) options.fileSize = file.Size();
    if (haveMap && (numbers[10] & 0x20)) {
        options.map = map;
        options.header = header;
    }
    if (read) options.table = tc::TableRuns(place, entries.size());
    const std::string svg = tc::BankPlotSvg(tracks, options);
    Check(StartsWith(svg, "<?xml") && svg.size() >= 7 && svg.substr(svg.size() - 7) == "</svg>\n");
    // Every text escaped: the markup's angle brackets pair up, and the
    // title, where the outside bytes go, is UTF-8.
    Check(Occurrences(svg, "<") == Occurrences(svg, ">"));
    const size_t title = svg.find("class=\"title\"");
    Check(title != std::string::npos);
    Check(ValidUtf8(std::string_view(svg).substr(title, svg.find("</text>", title) - title)));

    // One box per track that is no duplicate, a marker per duplicate, and
    // the counts under the title are those of each way of drawing.
    size_t duplicates = 0;
    for (const tc::Track& t : tracks) duplicates += t.Has(tc::kTrackDuplicate);
    Check(Occurrences(svg, "<rect class=\"track") == tracks.size() - duplicates);
    const size_t group = svg.find("<g id=\"duplicates\">");
    Check(group != std::string::npos);
    const std::string_view marks(svg.data() + group, svg.find("</g>", group) - group);
    Check(Occurrences(marks, "<path class=\"dup\"") == duplicates);
    const size_t counts = svg.find("class=\"counts\"");
    Check(counts != std::string::npos);
    const size_t from = svg.find('>', counts) + 1;
    const std::string_view line(svg.data() + from, svg.find("</text>", from) - from);
    auto said = [&](std::string_view words) -> size_t {
        for (size_t at = line.find(words); at != std::string_view::npos; at = line.find(words, at + 1)) {
            if (at < 2 || line[at - 1] != ' ') continue;
            size_t digits = at - 1;
            while (digits > 0 && line[digits - 1] >= '0' && line[digits - 1] <= '9') --digits;
            if (digits == at - 1) continue;
            if (digits != 0 && (digits < 2 || line.substr(digits - 2, 2) != ", ")) continue;
            return std::stoull(std::string(line.substr(digits, at - 1 - digits)));
        }
        return 0;
    };
    Check(said("in blue") == Occurrences(svg, "<rect class=\"track\"") +
                                 Occurrences(svg, "<rect class=\"track alt\""));
    Check(said("in red (backwards)") == Occurrences(svg, "<rect class=\"track red "));
    Check(said("dashed (open)") == Occurrences(svg, "<rect class=\"track dashed "));
    Check(said("off the axis") == Occurrences(svg, "<rect class=\"track stray"));
    Check(said("orange mark") == duplicates);
    return 0;
}
