// The table scan over random game files: never a crash, never a read
// outside the file, and every candidate is what its place reads: the table
// reader and the map give its starts, entry by entry, its terminator ends
// it, and the list runs best first without two candidates of one reading
// overlapping.
//
// Input: four bytes (map, layout, --min-count, how many to keep), then the
// game file. Most inputs name one map and one layout, so that a run is
// short; the first byte FF tries the maps the file's header names (or all,
// and plain offsets) in a 16-bit layout, the second FF the default layouts.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "rom/address_map.h"
#include "rom/entry_layout.h"
#include "rom/game_file.h"
#include "rom/scan/table_scan.h"
#include "rom/table_reader.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// Maps with a bank of their own, and bus maps: cheap to set up.
constexpr const char* kMaps[] = {"lorom:0", "lorom:1",  "hirom:C0", "exhirom:C0", "gb:0",
                                 "gb:1",    "nes:0",    "nes:1",    "nes:0,8000", "nes:1,2000,A000",
                                 "gba",     "genesis"};
// Maps whose entries bring their banks: a page map for each of 256 banks
// first, so asked for by a few values of the first byte only.
constexpr const char* kBankless[] = {"lorom", "hirom", "gb", "nes,2000,A000"};
constexpr const char* kLayouts[] = {"p16le", "p16be", "p16le",    "p16be",    "p16le,x1", "x2,p16be",
                                    "p24le", "p24be", "p32le",    "p32be",    "b8,p16le", "p16le,b8",
                                    "p16le", "p16be", "p16le,x3", "x1,p16le"};

uint64_t EndOf(const tc::TableCandidate& c) {
    return c.offset + uint64_t{c.count} * (c.split ? 2 : c.layout.size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    tc::ScanRequest request;
    std::string error;
    if (data[0] != 0xFF) {
        const char* name = data[0] >= 0xFF - std::size(kBankless)
                               ? kBankless[0xFE - data[0]]
                               : kMaps[data[0] % std::size(kMaps)];
        tc::AddressMap map;
        Check(tc::ParseAddressMap(name, map, error));
        request.map = map;
    }
    // Without a map, every map of a file of no kind is tried: with 16-bit
    // layouts only, whose maps need no page map per bank.
    if (data[1] != 0xFF || !request.map) {
        tc::EntryLayout layout;
        const char* name = request.map ? kLayouts[data[1] % std::size(kLayouts)] : kLayouts[data[1] % 4];
        Check(tc::ParseEntryLayout(name, layout, error));
        request.layouts.push_back(layout);
    }
    request.minCount = 2 + data[2] % 8;
    request.keep = 1 + data[3] % 8;
    request.threads = 1;
    tc::ScanProgress progress;
    request.progress = &progress;
    const tc::GameFile file =
        tc::GameFile::FromBytes(std::string_view(reinterpret_cast<const char*>(data + 4), size - 4));

    const tc::ScanResult r = tc::ScanTables(file, request);
    Check(r.candidates.size() <= request.keep);
    Check(progress.passesDone == progress.passes && progress.bytesDone == progress.bytesTotal);
    for (size_t i = 0; i < r.candidates.size(); ++i) {
        const tc::TableCandidate& c = r.candidates[i];
        Check(c.score >= 0 && c.score <= 100);
        Check(i == 0 || c.score <= r.candidates[i - 1].score);
        Check(c.count >= request.minCount && c.starts.size() == c.count);
        Check(EndOf(c) <= file.Size());
        Check(!c.split || c.hiOffset == c.offset + c.count);
        Check(!c.reasons.empty());

        // What the table reader and the map read there.
        tc::TablePlace place;
        place.layout = c.layout;
        place.split = c.split;
        place.offset = place.lo = c.offset;
        place.hi = c.hiOffset;
        place.count = c.count;
        const bool carries = c.map && c.map->Banked() && !c.map->bank && c.layout.WidePointer();
        place.pointerCarriesBank = carries;
        std::vector<tc::TableEntry> entries;
        Check(tc::ReadTable(file, place, entries, error));
        Check(entries.size() == c.count);
        uint32_t distinct = 0;
        for (size_t k = 0; k < entries.size(); ++k) {
            const tc::TableEntry& e = entries[k];
            uint64_t start = e.pointer;
            if (c.map) {
                const uint32_t bank = e.bank >= 0 ? static_cast<uint32_t>(e.bank) : 0;
                const auto at = tc::LocatePointer(*c.map, c.header, bank, carries ? e.pointer & 0xFFFF : e.pointer);
                Check(at.has_value());
                start = *at;
            }
            Check(start == c.starts[k] && start < file.Size());
            distinct += std::find(c.starts.begin(), c.starts.begin() + k, start) == c.starts.begin() + k;
        }
        Check(distinct >= 2);
        if (c.until) {
            Check(!c.split);
            tc::TablePlace until = place;
            until.count.reset();
            until.until = *c.until;
            std::vector<tc::TableEntry> read;
            Check(tc::ReadTable(file, until, read, error) && read.size() == c.count);
        }
        // One reading never overlaps itself.
        for (size_t j = 0; j < i; ++j) {
            const tc::TableCandidate& d = r.candidates[j];
            const bool same = d.split == c.split && d.layout == c.layout && d.map == c.map;
            Check(!same || EndOf(d) <= c.offset || EndOf(c) <= d.offset);
        }
    }
    return 0;
}
