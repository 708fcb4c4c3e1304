/*
 * Finds the song header just before a run of entries and the end of a table's last song, each
 * answer with a reason in words. FindSongHeader tries none, one or two leading pointers in turn
 * and takes the first whose count byte matches and whose leading targets lie apart from the rest.
 * LastSongEnd scans from the last song's start for a run of filler that begins before the nearest
 * landmark and the limit, and otherwise ends at that landmark. Neither function keeps state
 * between calls.
 */
#include "rom/scan/song_bounds.h"

#include <algorithm>

#include "text/numbers.h"

namespace tc {

namespace {

// The filler bytes used when the rules give none.
constexpr uint8_t kDefaultFills[] = {0x00, 0xFF};

std::string Count(uint32_t n) { return std::to_string(n) + (n == 1 ? " entry" : " entries"); }

}  // namespace

std::string SongHeader::Reason() const {
    if (pointers == 0)
        return "a count byte " + HexForPeople(count) + " at file " + HexForPeople(countAt) +
               ", equal to the " + Count(count) + " that follow";
    return "a song header at file " + HexForPeople(countAt) + ": the count " +
           HexForPeople(count) + ", " + std::to_string(pointers) +
           (pointers == 1 ? " pointer" : " pointers") + " to other data, then the " +
           Count(count) + " from file " + HexForPeople(tableAt);
}

std::optional<SongHeader> FindSongHeader(std::span<const uint8_t> bytes, uint64_t runAt,
                                         uint32_t entryBytes, std::span<const uint64_t> targets,
                                         uint32_t minCount) {
    // runAt 0 has no byte before it to hold a count.
    if (runAt == 0 || runAt > bytes.size()) return std::nullopt;
    const uint64_t n = targets.size();
    const uint32_t count = bytes[runAt - 1];
    for (uint32_t lead = 0; lead <= 2; ++lead) {
        // n is fixed while lead grows, so once this fails, every larger lead fails too. With n = 3
        // and minCount 2, lead 1 still passes but lead 2 needs 4.
        if (n < lead + std::max<uint64_t>(minCount, 1)) break;
        if (count != n - lead) continue;
        // A leading pointer is other data's when it lies above the songs,
        // or below them by more than any song lies from the next.
        std::vector<uint64_t> rest(targets.begin() + lead, targets.end());
        std::sort(rest.begin(), rest.end());
        uint64_t widest = 0;
        // widest is the largest gap between the remaining sorted targets. With rest 0x100, 0x180
        // and 0x300 it is 0x180, so a leading target at 0x50 is not apart, since 0xB0 is not above
        // 0x180.
        for (size_t k = 1; k < rest.size(); ++k) widest = std::max(widest, rest[k] - rest[k - 1]);
        bool apart = true;
        for (uint32_t k = 0; k < lead; ++k)
            apart = apart && (targets[k] > rest.back() || rest.front() - targets[k] > widest);
        if (!apart) continue;
        SongHeader h;
        h.countAt = runAt - 1;
        h.count = count;
        h.pointers = lead;
        // The entries start after the lead pointers, each entryBytes wide.
        h.tableAt = runAt + uint64_t{lead} * entryBytes;
        return h;
    }
    return std::nullopt;
}

SongEnd LastSongEnd(std::span<const uint8_t> bytes, uint64_t lastStart, const EndRules& rules) {
    SongEnd out;
    const uint64_t limit = std::min<uint64_t>(rules.limit, bytes.size());
    const std::span<const uint8_t> fills =
        rules.fills.empty() ? std::span<const uint8_t>(kDefaultFills) : rules.fills;
    bool isFill[256] = {};
    for (uint8_t f : fills) isFill[f] = true;
    // A fillRun of 0 is taken as 1.
    const uint32_t run = std::max<uint32_t>(rules.fillRun, 1);
    if (lastStart >= limit) {
        out.reason = "the last entry's end is unknown: it starts at " + HexForPeople(lastStart) +
                     ", past where its song can lie";
        return out;
    }

    const Landmark* nearest = nullptr;
    for (const Landmark& l : rules.landmarks)
        if (l.offset > lastStart && l.offset <= limit && (!nearest || l.offset < nearest->offset))
            nearest = &l;

    // The first run of filler, where it begins.
    const uint64_t searchEnd = nearest ? nearest->offset : limit;
    std::optional<uint64_t> fillAt;
    uint64_t same = 0;
    // The scan may go up to run bytes past searchEnd, so a run that starts just before the
    // landmark can still be counted. Only its start has to lie before searchEnd.
    for (uint64_t k = lastStart; k < limit && k < searchEnd + run; ++k) {
        const uint8_t b = bytes[k];
        // same counts equal filler bytes in a row, so a different filler byte starts a new count
        // at 1.
        same = isFill[b] && k > lastStart && bytes[k - 1] == b ? same + 1 : (isFill[b] ? 1 : 0);
        if (same == run) {
            const uint64_t start = k + 1 - run;
            if (start < searchEnd) fillAt = start;
            break;
        }
    }
    // A run that starts at lastStart itself gives that song no length at all.
    if (fillAt && *fillAt == lastStart) {
        out.reason = "the last entry's end is unknown: it points at filler " +
                     HexForPeople(bytes[lastStart]);
        return out;
    }
    if (fillAt) {
        const uint8_t f = bytes[*fillAt];
        uint64_t e = *fillAt;
        while (e < limit && bytes[e] == f) ++e;
        out.end = *fillAt;
        out.reason = "the last song ends before " + HexForPeople(*fillAt) + ", where " +
                     HexForPeople(e - *fillAt) + " bytes of filler " + HexForPeople(f) + " begin";
        return out;
    }
    // There is no filler before the landmark, so the song ends where the landmark is.
    if (nearest) {
        out.end = nearest->offset;
        out.reason = "the last song ends before " + HexForPeople(nearest->offset) + ", where " +
                     nearest->what + " begins";
        return out;
    }
    out.reason =
        "the last entry's end is unknown: no table, block the code reads or run of filler follows it";
    return out;
}

}  // namespace tc
