#pragma once
// Which consoles a game file was made for, from the header each of them
// checks, and so which address maps fit it.
#include <cstdint>
#include <optional>
#include <string>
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
// A SNES internal header of a map at at (7FC0, FFC0 or 40FFC0, after any
// copier header): its checksum and the complement stored beside it add up
// to FFFF; or, as homebrew often leaves them, both are zero, and the map
// byte names that map and the title is printable.
bool HasSnesHeaderAt(const GameFile& file, uint64_t at, MapKind kind);
// What an iNES header says of the program: its mapper number and the bytes
// of program (PRG) it holds; none without the header.
struct InesProgram {
    uint32_t mapper = 0;
    uint64_t bytes = 0;
};
std::optional<InesProgram> InesProgramOf(const GameFile& file);

// The one map an iNES file of mapper 0 is read through: its 32 KB of
// program at 8000 (nes:0,8000), or 16 KB at C000 (nes:0,4000,C000); none
// for another mapper or without the header.
std::optional<AddressMap> FixedNesMap(const GameFile& file);
// For an iNES file of another mapper: the forms of --map nes with a bank
// that fit its program, in words; empty without the header.
std::string NesBankForms(const GameFile& file);

// "SEGA" at 0100.
bool HasSegaHeader(const GameFile& file);

// Every map whose console's header the file carries, in the order lorom,
// hirom, exhirom, gb, nes, gba, genesis; empty when none does.
std::vector<MapFit> FittingMaps(const GameFile& file);

}  // namespace tc
