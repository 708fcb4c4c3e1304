#pragma once
// Which consoles a game file was made for, from the header each of them
// checks, and so which address maps fit it.
#include <cstdint>
#include <vector>

#include "rom/address_map.h"
#include "rom/game_file.h"

namespace tc {

// A map that fits the file and the bytes before the data it maps (the
// header DetectHeader finds for that map).
struct MapFit {
    MapKind kind = MapKind::LoRom;
    uint32_t header = 0;
    bool operator==(const MapFit&) const = default;
};

// "NES" and 1A at the start.
bool HasInesHeader(const GameFile& file);
// The Game Boy header checksum at 014D over 0134..014C.
bool HasGameBoyHeader(const GameFile& file);
// The Game Boy Advance fixed byte 96 at 00B2 and the complement at 00BD
// over 00A0..00BC.
bool HasGbaHeader(const GameFile& file);
// A SNES internal header at at (7FC0, FFC0 or 40FFC0, after any copier
// header): its checksum and the complement stored beside it add up to FFFF.
bool HasSnesHeaderAt(const GameFile& file, uint64_t at);
// "SEGA" at 0100.
bool HasSegaHeader(const GameFile& file);

// Every map whose console's header the file carries, in the order lorom,
// hirom, exhirom, gb, nes, gba, genesis; empty when none does.
std::vector<MapFit> FittingMaps(const GameFile& file);

}  // namespace tc
