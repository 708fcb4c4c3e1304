#pragma once
// Growing a game file to a size its console allows, the header told:
//
//   SNES        a whole number of banks (32 KB LoROM, 64 KB HiROM and
//               ExHiROM) up to what the map reaches (4 MB, ExHiROM 8 MB);
//               the ROM-size byte at +17 of the internal header becomes
//               the power of two that holds it (1 KB << n), and a copier
//               header's count of 8 KB blocks follows when it held the old
//               size.
//   Game Boy    32 KB << n, up to what the cartridge type at 0147 allows
//               (no controller 32 KB, MBC2 256 KB, MBC1 and MBC3 2 MB, MBC5
//               8 MB, ...); the ROM-size byte at 0148 becomes n.
//   GBA         up to 32 MB; nothing in the header.
//   Mega Drive  an even size up to 4 MB; the ROM end address at 01A4.
//   NES         refused: how PRG ROM can grow depends on the cartridge's
//               mapper.
//
// The size is the console's: the file's bytes after any copier or iNES
// header.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "rom/address_map.h"

namespace tc {

// Whether the console allows this file (header bytes, then the console's
// data) to grow to `size` bytes of data. False with why in one line when
// it does not, or the size is not larger.
bool CanExpand(MapKind kind, uint32_t header, std::span<const uint8_t> file, uint64_t size,
               std::string& why);

// Grows the file so, the new bytes `fill`, and writes the new size into
// the header; `fields` (may be null) gets the header bytes written. False
// with why, file untouched, where CanExpand is.
bool ExpandFile(MapKind kind, uint32_t header, std::vector<uint8_t>& file, uint64_t size,
                uint8_t fill, std::string& why, std::vector<uint64_t>* fields = nullptr);

}  // namespace tc
