// Game files and the options that read them, from random bytes: tables
// read, a map resolved, tracks planned for extraction and drawn. Never a
// crash, never a read outside the file (the file is an exact-size heap
// copy, so the sanitizer sees one), and what comes out holds together.
//
// Input: 12 bytes of numbers (table offset, second offset, count), then
// three texts ended by NUL (map name, --count text, --header text), then
// the game file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/track_builder.h"
#include "rom/address_map.h"
#include "rom/bank_plot.h"
#include "rom/extract.h"
#include "rom/game_file.h"
#include "rom/pointer_table.h"
#include "text/hex_value.h"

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

bool IsUpperHex(std::string_view text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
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

// Tracks from pointer text the way the command makes them: two digits a
// byte, four a pointer, little-endian when the map says so. A few are
// marked open besides, as sorted sizes would leave them.
tc::TrackList Tracks(const std::string& text, const tc::MapSettings& s) {
    std::vector<uint16_t> pointers;
    for (size_t k = 0; k + 4 <= text.size(); k += 4) {
        uint32_t raw = 0;
        Check(tc::ParseHexNumber(text.substr(k, 4), raw));
        uint16_t pointer = static_cast<uint16_t>(raw);
        if (s.littleEndian) pointer = static_cast<uint16_t>(pointer >> 8 | pointer << 8);
        pointers.push_back(pointer);
    }
    tc::TrackRules rules;
    rules.windowLow = s.low;
    rules.windowHigh = s.high;
    const auto starts = tc::TrackStarts(pointers, static_cast<int32_t>(s.strip),
                                        static_cast<int32_t>(s.base));
    tc::TrackList tracks = tc::BuildTrackList(pointers, starts, rules);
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
    const std::string_view mapText = TakeText(rest);
    const std::string_view countText = TakeText(rest);
    const std::string_view headerText = TakeText(rest);
    const tc::GameFile file = tc::GameFile::FromBytes(rest);
    Check(file.Size() == rest.size());

    // Offsets mostly near the file, so that tables fit often and just fail
    // at the end as often.
    uint32_t first = Le32(numbers), second = Le32(numbers + 4);
    if (!(numbers[11] & 0x80)) {
        first %= static_cast<uint32_t>(rest.size() + 8);
        second %= static_cast<uint32_t>(rest.size() + 8);
    }
    // Few pointers: every check below is linear in them, and a short table
    // already meets every case.
    constexpr uint32_t kMost = 20;
    uint32_t count = 1 + (uint32_t{numbers[8]} | uint32_t{numbers[9]} << 8) % kMost;
    std::string error;
    uint32_t typed = 0;
    if (tc::ParseTableCount(countText, typed, error)) {
        Check(typed >= 1 && typed <= tc::kMaxTableCount);
        Check(!countText.empty() && countText.find_first_not_of("0123456789") == std::string::npos);
        count = (typed - 1) % kMost + 1;
    } else {
        Check(StartsWith(error, "--count: '"));
    }

    std::string text;
    const bool split = numbers[10] & 1;
    bool read;
    if (split) {
        read = tc::ReadSplitPointerTable(file, first, second, count, text, error);
        Check(read == (file.Contains(first, count) && file.Contains(second, count)));
        if (read) {
            const auto lo = file.Bytes(first, count), hi = file.Bytes(second, count);
            for (size_t k = 0; k < count; ++k) {
                uint32_t value = 0;
                Check(tc::ParseHexNumber(text.substr(4 * k, 4), value));
                Check(value == (uint32_t{hi[k]} << 8 | lo[k]));
            }
        } else {
            Check(StartsWith(error, "--lo-table: ") || StartsWith(error, "--hi-table: "));
        }
    } else {
        read = tc::ReadPointerTable(file, first, count, text, error);
        Check(read == file.Contains(first, uint64_t{count} * 2));
        if (read) {
            const auto bytes = file.Bytes(first, uint64_t{count} * 2);
            for (size_t k = 0; k < bytes.size(); ++k) {
                uint32_t value = 0;
                Check(tc::ParseHexNumber(text.substr(2 * k, 2), value));
                Check(value == bytes[k]);
            }
        } else {
            Check(StartsWith(error, "--table-at: "));
        }
    }
    if (read) Check(text.size() == size_t{count} * 4 && IsUpperHex(text));
    else text.clear();

    tc::MapSettings settings;
    tc::AddressMap map;
    if (tc::ParseAddressMap(mapText, map, error)) {
        bool documented = false;
        for (std::string_view name : {"lorom:", "hirom:", "exhirom:", "gb:", "nes:"})
            documented = documented || StartsWith(mapText, name);
        Check(documented);
        std::optional<uint32_t> header;
        uint32_t value = 0;
        if (!headerText.empty() && tc::ParseHexNumber(headerText, value)) header = value;
        const tc::GameFile* which = numbers[10] & 2 ? nullptr : &file;
        if (tc::ResolveMap(map, which, header, settings, error)) {
            Check(settings.low <= settings.high);
            Check(!tc::OutsideWindow(settings, settings.low));
            Check(!tc::OutsideWindow(settings, settings.high));
            Check(settings.header == (header ? *header : tc::DetectHeader(map, which)));
            Check(settings.base >= settings.header);
        } else {
            Check(StartsWith(error, "--header: ") || StartsWith(error, "--map: "));
            settings = {};
        }
    } else {
        Check(StartsWith(error, "--map: "));
        settings.base = Le32(numbers + 8) & 0xFFFF;
        settings.strip = numbers[11] & 0x40 ? 0x8000 : 0;
        settings.littleEndian = numbers[10] & 4;
    }

    const tc::TrackList tracks = Tracks(text, settings);
    const tc::ExtractPlan plan = tc::PlanExtraction(file, tracks);
    Check(plan.pieces.size() == tracks.size());
    for (const tc::TrackPiece& p : plan.pieces) {
        const bool hasBytes = p.fate == tc::PieceFate::Written || p.fate == tc::PieceFate::Duplicate;
        Check(!hasBytes || file.Contains(p.start, p.ByteCount()));
        Check(p.hashed == hasBytes);
        Check(p.fileName.empty() == (p.fate != tc::PieceFate::Written));
        if (p.HasProblem()) Check(StartsWith(tc::ProblemMessage(p, plan.fileSize), "track "));
    }
    // The manifest is numbers and fixed words (the tests parse it for
    // real): an entry per track, brackets that pair up.
    const std::string manifest = tc::ManifestJson(plan);
    Check(Occurrences(manifest, "{\"track\": ") == tracks.size());
    Check(Occurrences(manifest, "{") == Occurrences(manifest, "}"));
    Check(Occurrences(manifest, "[") == 1 && Occurrences(manifest, "]") == 1);

    tc::PlotOptions options{std::string(mapText) + std::string(headerText), {}};
    if (numbers[10] & 8) options.fileSize = file.Size();
    const std::string svg = tc::BankPlotSvg(tracks, options);
    Check(StartsWith(svg, "<?xml") && svg.size() >= 7 && svg.substr(svg.size() - 7) == "</svg>\n");
    // Every text escaped: the markup's angle brackets pair up, and the
    // title, where the outside bytes go, is UTF-8.
    Check(Occurrences(svg, "<") == Occurrences(svg, ">"));
    const size_t title = svg.find("class=\"title\"");
    Check(title != std::string::npos);
    Check(ValidUtf8(std::string_view(svg).substr(title, svg.find("</text>", title) - title)));
    // A box per track that is no duplicate, and the legend's four.
    size_t wanted = 4;
    for (const tc::Track& t : tracks) wanted += !t.Has(tc::kTrackDuplicate);
    Check(Occurrences(svg, "<rect class=\"track") == wanted);
    return 0;
}
