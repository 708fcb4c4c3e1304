#pragma once
// What lies around a song table besides its entries: a song header just
// before them (the number of entries, perhaps after one or two pointers to
// other data), and where the last song ends, which no entry says. Pure,
// and each answer comes with its reason in words; where none can be
// given, that is said instead.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tc {

struct SongHeader {
    uint64_t countAt = 0;   // the count byte
    uint32_t count = 0;     // the entries after the header
    uint32_t pointers = 0;  // 0, 1 or 2 pointers between the count and the entries
    uint64_t tableAt = 0;   // the first entry after the header
    bool operator==(const SongHeader&) const = default;

    std::string Reason() const;
};

// The header just before a run of entries (entryBytes each) at runAt,
// whose targets are given: the byte before the run equals the number of
// entries after none, one or two leading entries, and leading entries
// point away from the rest (above them, or below them by more than any of
// them lies from the next): other data, not songs. At least minCount
// entries remain. None when the byte says otherwise.
std::optional<SongHeader> FindSongHeader(std::span<const uint8_t> bytes, uint64_t runAt,
                                         uint32_t entryBytes, std::span<const uint64_t> targets,
                                         uint32_t minCount);

// Something after the last song that it cannot run into.
struct Landmark {
    uint64_t offset = 0;
    std::string what;  // "the table at 0x1234", "a block read by `LEA abs.L,A2` at file 0x456"
};

struct EndRules {
    std::span<const Landmark> landmarks;  // any order
    std::span<const uint8_t> fills;       // filler bytes; none: 00 and FF
    uint32_t fillRun = 16;                // this many filler bytes in a row are no song's
    uint64_t limit = UINT64_MAX;          // the end lies at or before this (a bank window's end)
};

struct SongEnd {
    std::optional<uint64_t> end;  // one past the last song's last byte, as --end takes it
    std::string reason;
};

// Where the song starting at lastStart ends: at the nearest landmark after
// it or where a run of filler begins, whichever comes first.
SongEnd LastSongEnd(std::span<const uint8_t> bytes, uint64_t lastStart, const EndRules& rules);

}  // namespace tc
