/*
 * Puts replacement songs into a copy of a file and repoints their table entries. PlaceSongs first
 * checks the whole request. It then builds a busy list from the table bytes, the console's bytes
 * and each kept song that has a start inside the file. Entry by entry, in ascending index order,
 * it tries the song's old range, then FindFreeSpace inside the windows EntryReach gives, then one
 * ExpandFile followed by a second search. Each placement is added to busy so later songs avoid it,
 * and every byte written is logged. FormAddress and LargestReach turn file offsets into pointer
 * values, with or without an address map.
 */
#include "patch/song_placement.h"

#include <algorithm>
#include <map>

#include "patch/expansion.h"
#include "patch/free_space.h"
#include "text/numbers.h"

namespace tc {

namespace {

// An open song is taken to run up to the first run of this many fill
// bytes after its start.
constexpr uint64_t kOpenSongGap = 16;

// A split table keeps one low and one high byte per entry, so its pointer is two bytes wide.
uint32_t PointerWidth(const TablePlace& place) { return place.split ? 2 : place.layout.pointerBytes; }

MapAddress LikeOf(const TablePlace& place, const TableEntry& entry) {
    MapAddress like;
    // An entry with no bank (-1) gives bank 0 as the hint.
    like.bank = entry.bank >= 0 ? static_cast<uint32_t>(entry.bank) : 0;
    // When the pointer field carries the bank above bit 15, only its low 16 bits form the in-bank
    // address.
    like.pointer = !place.split && place.pointerCarriesBank ? entry.pointer & 0xFFFF : entry.pointer;
    return like;
}

// The place offset is shown at, when the entry's fields can hold it.
std::optional<MapAddress> Encodable(const PointerForm& form, const TablePlace& place,
                                    const TableEntry& entry, uint64_t offset) {
    const std::optional<MapAddress> a = FormAddress(form, place, offset, LikeOf(place, entry));
    if (!a) return std::nullopt;
    // EntryBytes is called only as a test, and its patches are discarded. Failure means the
    // entry's own fields cannot store the address.
    std::vector<BytePatch> unused;
    std::string why;
    if (!EntryBytes(place, entry, *a, unused, why)) return std::nullopt;
    return a;
}

// The file is cut into pieces that each lie in one bank (the lower and
// upper halves of a HiROM bank apart, since only the upper one shows in
// some banks).
uint64_t Granule(const AddressMap& map) {
    switch (map.kind) {
        case MapKind::GameBoy: return 0x4000;
        // On the Game Boy a piece is 0x4000 bytes. For the NES the piece is the map's whole size.
        case MapKind::Nes: return map.size;
        default: return 0x8000;
    }
}

// The pointer field and bank of entry k as the new bytes hold them.
void ReadBack(std::span<const uint8_t> bytes, const TablePlace& place, const TableEntry& e,
              uint32_t& pointer, int64_t& bank) {
    bank = -1;
    if (place.split) {
        // Split tables are indexed by entry index: hi and lo give the two pointer bytes, and the
        // optional bank table gives a byte that is offset by bankAdd.
        pointer = uint32_t{bytes[place.hi + e.index]} << 8 | bytes[place.lo + e.index];
        if (place.bankTable) bank = int64_t{bytes[*place.bankTable + e.index]} + place.bankAdd;
        return;
    }
    const uint8_t* p = bytes.data() + e.offset;
    // The bank comes from the byte at bankAt, else from bits 16 to 23 of the pointer. With
    // neither, it stays -1.
    pointer = PointerOf(place.layout, p);
    if (place.layout.bankAt) bank = int64_t{p[*place.layout.bankAt]} + place.bankAdd;
    else if (place.pointerCarriesBank) bank = int64_t{(pointer >> 16) & 0xFF} + place.bankAdd;
}

std::string Bytes(uint64_t n) { return std::to_string(n) + " bytes (" + HexForPeople(n) + ")"; }

}  // namespace

std::string_view SongWhereName(SongWhere where) {
    switch (where) {
        case SongWhere::InPlace: return "in place";
        case SongWhere::FreeSpace: return "free space";
        case SongWhere::Expansion: return "expansion";
    }
    return "";
}

std::optional<MapAddress> FormAddress(const PointerForm& form, const TablePlace& place,
                                      uint64_t offset, std::optional<MapAddress> like) {
    if (form.map) return AddressOfOffset(*form.map, form.header, offset, like);
    // Without a map: pointer = offset - base + strip. With base 0x10 and strip 0x8000, offset
    // 0x110 gives pointer 0x8100.
    const int64_t pointer = static_cast<int64_t>(offset) - form.base + form.strip;
    // Refused when offset lies below base, or when the pointer does not fit the field's width (two
    // bytes allow at most 0xFFFF).
    if (static_cast<int64_t>(offset) < form.base || pointer < form.strip ||
        pointer >= (int64_t{1} << (8 * PointerWidth(place))))
        return std::nullopt;
    return MapAddress{0, static_cast<uint32_t>(pointer)};
}

uint64_t LargestReach(const PointerForm& form, const TablePlace& place) {
    if (!form.map) {
        // Without a map, the reach is the field's range less strip. A two-byte field with strip
        // 0x8000 reaches 0x8000 bytes.
        const int64_t most = (int64_t{1} << (8 * PointerWidth(place))) - std::max<int64_t>(form.strip, 0);
        return most > 0 ? static_cast<uint64_t>(most) : 0;
    }
    const AddressMap& m = *form.map;
    switch (m.kind) {
        case MapKind::Gba: return 0x2000000;
        case MapKind::Genesis: return 0x400000;
        case MapKind::LoRom: return 0x8000;
        case MapKind::HiRom:
        // A fixed HiRom or ExHiRom bank with bit 0x40 clear reaches 0x8000 bytes. Any other bank,
        // or no fixed bank, reaches 0x10000.
        case MapKind::ExHiRom: return m.bank && (*m.bank & 0x40) == 0 ? 0x8000 : 0x10000;
        case MapKind::GameBoy: return m.bank == 1u ? 0x8000 : 0x4000;
        case MapKind::Nes: return m.size;
    }
    return 0;
}

std::vector<ByteRun> EntryReach(const PointerForm& form, const TablePlace& place,
                                const TableEntry& entry, uint64_t fileSize) {
    std::vector<ByteRun> windows;
    // [from, to) when the entry can point at both ends.
    auto whole = [&](uint64_t from, uint64_t to) {
        to = std::min(to, fileSize);
        // A range is kept only when the entry can encode both its first and its last byte.
        if (from < to && Encodable(form, place, entry, from) && Encodable(form, place, entry, to - 1))
            windows.push_back({from, to - from});
    };
    if (!form.map) {
        // A negative base gives no windows at all.
        if (form.base < 0) return windows;
        const uint64_t base = static_cast<uint64_t>(form.base);
        whole(base, base + LargestReach(form, place));
        return windows;
    }
    const AddressMap& map = *form.map;
    const uint32_t h = form.header;
    if (!map.Banked()) {
        // An unbanked map gives one window starting right after the header.
        whole(h, h + LargestReach(form, place));
        return windows;
    }
    const uint64_t g = Granule(map);
    std::vector<uint64_t> granules;
    if (map.bank) {
        // With a fixed bank, the pieces used are those where that bank shows addresses 0, 0x4000,
        // 0x8000 and map.window. Game Boy pieces are 0x4000 bytes, so granule 0 is the file's
        // first 0x4000 bytes after the header. Duplicates are removed after sorting.
        for (uint32_t address : {0x0000u, 0x4000u, 0x8000u, map.window})
            if (const auto at = LocatePointer(map, h, *map.bank, address))
                granules.push_back((*at - h) / g);
        if (map.kind == MapKind::GameBoy) granules.push_back(0);
        std::sort(granules.begin(), granules.end());
        granules.erase(std::unique(granules.begin(), granules.end()), granules.end());
    } else {
        // Without a fixed bank, every piece is tried up to 0x200 + bankAdd pieces, stopping at the
        // end of the file.
        const uint64_t most = 0x200 + uint64_t{place.bankAdd};
        for (uint64_t n = 0; n < most && h + n * g < fileSize; ++n) granules.push_back(n);
    }
    std::optional<MapAddress> lastEnd;
    for (uint64_t n : granules) {
        const uint64_t from = h + n * g, to = std::min(from + g, fileSize);
        if (from >= to) continue;
        const auto first = Encodable(form, place, entry, from);
        const auto last = Encodable(form, place, entry, to - 1);
        // A piece is usable only when its first and last bytes fall in one bank with addresses
        // rising one per byte across it. Otherwise lastEnd resets, so the next piece starts a new
        // window.
        if (!first || !last || first->bank != last->bank || last->pointer - first->pointer != to - 1 - from) {
            lastEnd.reset();
            continue;
        }
        // The next piece of the same bank, where the addresses go on.
        const bool goesOn = lastEnd && !windows.empty() &&
                            windows.back().offset + windows.back().bytes == from &&
                            lastEnd->bank == first->bank && lastEnd->pointer + 1 == first->pointer;
        // A piece that continues the previous window's bank and addresses extends it. Two 0x8000
        // pieces whose addresses run on from one to the next form one 0x10000-byte window.
        if (goesOn) windows.back().bytes += to - from;
        else windows.push_back({from, to - from});
        lastEnd = last;
    }
    return windows;
}

PlacementResult PlaceSongs(const PlacementInput& in) {
    PlacementResult r;
    // Each refusal returns a fresh result, so nothing placed so far leaks out with it.
    auto refuse = [&](PlacementOutcome outcome, const std::string& why) {
        PlacementResult failed;
        failed.outcome = outcome;
        failed.why = why;
        return failed;
    };
    const std::span<const uint8_t> file = in.file;
    const PlacementRules& rules = in.rules;
    const MapKind* kind = in.form.map ? &in.form.map->kind : nullptr;
    const uint32_t h = in.form.map ? in.form.header : 0;

    // The request on its own first: nothing is placed when any of it is wrong.
    if (in.form.map && in.form.map->Banked() && !in.form.map->bank && !EntriesCarryBanks(in.place))
        return refuse(PlacementOutcome::Refused,
                      "the entries bring no bank and the map has none of its own");
    std::map<uint32_t, const TableEntry*> entries;
    for (const TableEntry& e : in.entries) entries[e.index] = &e;
    std::map<uint32_t, const SongSpan*> songs;
    for (const SongSpan& s : in.songs) songs[s.entry] = &s;
    std::map<uint32_t, bool> replaced;
    const uint64_t reach = LargestReach(in.form, in.place);
    for (const SongReplacement& rep : in.replacements) {
        const std::string name = "entry " + std::to_string(rep.entry);
        if (!entries.count(rep.entry))
            return refuse(PlacementOutcome::Refused,
                          name + " is not in the table (entries 0 to " +
                              std::to_string(in.entries.empty() ? 0 : in.entries.size() - 1) + ")");
        // operator[] inserts false for an entry seen the first time, so only a second replacement
        // of one entry is refused.
        if (replaced[rep.entry])
            return refuse(PlacementOutcome::Refused, name + " is replaced twice");
        replaced[rep.entry] = true;
        if (rep.bytes.empty()) return refuse(PlacementOutcome::Refused, name + ": the new song is empty");
        if (rep.bytes.size() > reach)
            return refuse(PlacementOutcome::Refused,
                          name + ": the new song has " + Bytes(rep.bytes.size()) +
                              "; its pointer reaches at most " + Bytes(reach) + " in one piece");
    }
    if (rules.expandTo) {
        std::string why;
        if (!kind)
            return refuse(PlacementOutcome::Refused,
                          "growing the file needs a map: the console tells how far it may grow");
        if (!CanExpand(*kind, h, file, *rules.expandTo, why))
            return refuse(PlacementOutcome::Refused, why);
    }

    // The fill byte is settled before the file is copied, and both the song ends below and the
    // free-space search use it.
    r.fill = rules.fill.value_or(DefaultFill(file));
    r.bytes.assign(file.begin(), file.end());
    std::vector<ByteRun> written;

    // What is never free: the table, the console's own bytes, and every
    // song that stays.
    std::vector<ByteRun> busy = TableRuns(in.place, in.entries.size());
    if (kind)
        for (const ByteRun& run : ConsoleRuns(*kind, h, file)) busy.push_back(run);
    for (const SongSpan& s : in.songs) {
        if (!s.start || replaced[s.entry] || *s.start >= file.size()) continue;
        uint64_t end;
        // end is inclusive, so +1 gives the exclusive end, clipped to the file.
        if (s.end && *s.end >= *s.start) {
            end = std::min<uint64_t>(*s.end + 1, file.size());
        } else {
            // An open song runs to the first run of 16 fill bytes, and is always at least one byte
            // long. Start 0x100 with such a run at 0x180 gives busy {0x100,0x80}. With no such run
            // it reaches the end of the file.
            end = file.size();
            for (const ByteRun& run : FillRuns(file, r.fill, *s.start, file.size()))
                if (run.bytes >= kOpenSongGap) {
                    end = std::max(run.offset, *s.start + 1);
                    break;
                }
        }
        busy.push_back({*s.start, end - *s.start});
    }
    for (const SongReplacement& rep : in.replacements) {
        const auto s = songs.find(rep.entry);
        // Only old songs with a closed start..end become hints.
        if (s != songs.end() && s->second->start && s->second->end && *s->second->end >= *s->second->start)
            r.sourceHints.push_back({*s->second->start, *s->second->end - *s->second->start + 1});
    }

    const uint64_t oldSize = file.size();
    // A linear scan over busy, which grows as each song is placed.
    auto overlapsBusy = [&](uint64_t from, uint64_t to) {
        for (const ByteRun& b : busy)
            if (b.offset < to && from < b.offset + b.bytes) return true;
        return false;
    };

    std::vector<const SongReplacement*> order;
    for (const SongReplacement& rep : in.replacements) order.push_back(&rep);
    // Entries are unique by this point, so the order is strictly ascending by index.
    std::stable_sort(order.begin(), order.end(),
                     [](const SongReplacement* a, const SongReplacement* b) { return a->entry < b->entry; });
    std::map<uint32_t, PlacedSong> placed;
    for (const SongReplacement* rep : order) {
        const TableEntry& e = *entries[rep->entry];
        const uint64_t size = rep->bytes.size();
        PlacedSong row;
        row.entry = e.index;
        row.oldPointer = e.pointer;
        row.oldBank = e.bank;
        row.bytes = size;
        const auto s = songs.find(e.index);
        if (s != songs.end()) row.oldStart = s->second->start;

        // In place: its own bytes, shared with no song that stays.
        if (s != songs.end() && s->second->start && s->second->end && *s->second->end >= *s->second->start) {
            const uint64_t start = *s->second->start, end = *s->second->end + 1;
            // The replaced song's old bytes are not in busy. Overlap here means a kept song or an
            // earlier placement shares the range.
            if (end <= r.bytes.size() && size <= end - start && !overlapsBusy(start, end)) {
                std::copy(rep->bytes.begin(), rep->bytes.end(), r.bytes.begin() + static_cast<ptrdiff_t>(start));
                std::fill(r.bytes.begin() + static_cast<ptrdiff_t>(start + size),
                          r.bytes.begin() + static_cast<ptrdiff_t>(end), r.fill);
                // The whole old range is logged as written, but only the new song's bytes become
                // busy. The filled tail stays free for later songs.
                written.push_back({start, end - start});
                busy.push_back({start, size});
                row.newPointer = row.oldPointer;
                row.newBank = row.oldBank;
                row.newStart = start;
                row.where = SongWhere::InPlace;
                placed[e.index] = row;
                continue;
            }
        }

        FreeSpaceQuery q;
        q.fill = r.fill;
        q.named = rules.freeRanges;
        q.align = rules.align;
        auto search = [&] {
            // The query is rebuilt on every search: expansion changes r.bytes and its size, and
            // busy grows as songs are placed.
            q.file = r.bytes;
            q.busy = busy;
            q.windows = EntryReach(in.form, in.place, e, r.bytes.size());
            return FindFreeSpace(q, size);
        };
        FreeSpot spot = search();
        // The file grows at most once, for the first song that fits nowhere. Later songs only
        // search again.
        if (!spot.at && rules.expandTo && !r.expanded) {
            std::string why;
            std::vector<uint64_t> fields;
            // expandTo was accepted earlier only with a map present, so in.form.map holds a value
            // here.
            if (!ExpandFile(in.form.map->kind, h, r.bytes, *rules.expandTo, r.fill, why, &fields))
                return refuse(PlacementOutcome::Refused, why);
            r.expanded = true;
            // The grown tail and every one-byte field ExpandFile changed count as written.
            written.push_back({oldSize, r.bytes.size() - oldSize});
            for (uint64_t at : fields) written.push_back({at, 1});
            spot = search();
        }
        if (!spot.at) {
            std::string why = "entry " + std::to_string(e.index) + ": the new song of " + Bytes(size) +
                              " fits nowhere its pointer can reach; the largest free run it could use has " +
                              Bytes(spot.largest);
            if (r.expanded) why += ", with the file grown to " + HexForPeople(r.bytes.size()) + " bytes";
            return refuse(PlacementOutcome::NothingFits, why);
        }
        const uint64_t at = *spot.at;
        const std::optional<MapAddress> to = FormAddress(in.form, in.place, at, LikeOf(in.place, e));
        std::vector<BytePatch> entryBytes;
        std::string why;
        // When EntryBytes gives no reason, the message names the offset the entry cannot reach.
        if (!to || !EntryBytes(in.place, e, *to, entryBytes, why))
            return refuse(PlacementOutcome::Refused,
                          why.empty() ? "entry " + std::to_string(e.index) + ": cannot point at " +
                                            HexForPeople(at)
                                      : why);
        std::copy(rep->bytes.begin(), rep->bytes.end(), r.bytes.begin() + static_cast<ptrdiff_t>(at));
        written.push_back({at, size});
        busy.push_back({at, size});
        for (const BytePatch& b : entryBytes) {
            r.bytes[b.offset] = b.value;
            written.push_back({b.offset, 1});
        }
        // The new pointer and bank are read back from the patched bytes, so the row shows exactly
        // what the table now holds.
        ReadBack(r.bytes, in.place, e, row.newPointer, row.newBank);
        row.newStart = at;
        // Any of it in the grown part: it needed the room.
        row.where = at + size > oldSize ? SongWhere::Expansion : SongWhere::FreeSpace;
        placed[e.index] = row;
    }
    for (const SongReplacement& rep : in.replacements) r.songs.push_back(placed[rep.entry]);

    if (kind) {
        // before is read from the untouched input and after from the new bytes.
        r.before = ReadChecksums(*kind, h, file);
        if (!rules.keepChecksum) FixChecksums(*kind, h, r.bytes);
        r.after = ReadChecksums(*kind, h, r.bytes);
        for (const ChecksumField& f : r.before) {
            // Checksum fields are logged as written whenever they are recomputed, even when their
            // value is unchanged.
            if (!rules.keepChecksum) written.push_back({f.at, f.width});
            if (f.Right()) continue;
            r.warnings.push_back("the " + f.name + " at " + HexForPeople(f.at) + " was " +
                                 HexForPeople(f.stored) + ", not " + HexForPeople(f.computed) +
                                 ", before the change" +
                                 (rules.keepChecksum ? "; left as it is" : "; it is right now"));
        }
    }
    // Overlapping and touching written ranges are merged into sorted runs.
    r.written = JoinRuns(std::move(written));
    return r;
}

}  // namespace tc
