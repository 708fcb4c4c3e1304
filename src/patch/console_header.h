#pragma once
// What a console keeps in a game file's header that a change has to keep
// true: the checksums, computed as the console (or the game's own start-up
// code) computes them, and the bytes no song may take (the header itself,
// the vectors the CPU starts from).
//
//   SNES       checksum (16 bits, little-endian) at +1E of the internal
//              header (7FC0 LoROM, FFC0 HiROM, 40FFC0 ExHiROM, after any
//              copier header), its complement at +1C: the sum of every
//              byte, the two fields counted as checksum 0000 and
//              complement FFFF, a size that is not a power of two counted
//              as the console sees it, its last part mirrored up to the
//              power of two above (recursively).
//   Game Boy   header checksum at 014D over 0134-014C (x = x - byte - 1);
//              global checksum at 014E (big-endian): the sum of every byte
//              but its own two.
//   GBA        header complement at 00BD: -(sum of 00A0-00BC) - 19.
//   Mega Drive checksum at 018E (big-endian): the sum of the big-endian
//              words from 0200 to the ROM end address at 01A4 (the file's
//              end when that lies outside the file), as start-up code
//              reads them; an odd last byte counts as a high byte.
//   NES        none.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "rom/address_map.h"
#include "rom/table_reader.h"

namespace tc {

struct ChecksumField {
    std::string name;     // "SNES checksum", "Game Boy global checksum", ...
    uint64_t at = 0;      // file offset of its first byte
    uint32_t width = 1;   // bytes
    bool bigEndian = false;
    uint32_t stored = 0;  // what the file holds
    uint32_t computed = 0;
    bool Right() const { return stored == computed; }
    bool operator==(const ChecksumField&) const = default;
};

// Where a SNES map's internal header starts in the file.
uint64_t SnesHeaderAt(MapKind kind, uint32_t header);

// The checksums the console of this map keeps, in the order they are
// made (the Game Boy's global checksum counts its header checksum); none
// for nes, or when the file is too short to hold its header. header: the
// bytes before the console's data (a copier header).
std::vector<ChecksumField> ReadChecksums(MapKind kind, uint32_t header,
                                         std::span<const uint8_t> file);

// Writes every checksum as the console computes it, and returns them as
// they were before.
std::vector<ChecksumField> FixChecksums(MapKind kind, uint32_t header, std::span<uint8_t> file);

// The bytes that are the console's own, whatever they hold: the copier or
// iNES header, the SNES internal header and vectors, the Game Boy's
// restart vectors and header (0000-014F), the GBA header (0000-00DF), the
// Mega Drive's vectors and header (0000-01FF), the NES vectors (the last
// six bytes of the PRG ROM).
std::vector<ByteRun> ConsoleRuns(MapKind kind, uint32_t header, std::span<const uint8_t> file);

}  // namespace tc
