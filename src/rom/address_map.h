#pragma once
// Console address maps: where a bank's 16-bit pointers land in the game
// file. A map gives the strip amount and base offset that turn a pointer
// into a file offset, and the window of pointers the bank answers to.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rom/game_file.h"

namespace tc {

enum class MapKind { LoRom, HiRom, ExHiRom, GameBoy, Nes };

struct AddressMap {
    MapKind kind = MapKind::LoRom;
    uint32_t bank = 0;
    uint32_t size = 0x4000;    // nes only: bank size
    uint32_t window = 0x8000;  // nes only: first address of the bank
    bool operator==(const AddressMap&) const = default;
};

// What a map means for one game file.
struct MapSettings {
    uint32_t base = 0;    // bank offset plus header
    uint32_t strip = 0;
    uint32_t header = 0;  // bytes before the data, already in base
    uint16_t low = 0;     // pointers low..high (inclusive) are inside
    uint16_t high = 0xFFFF;
    bool littleEndian = true;
};

// "lorom:BANK", "hirom:BANK", "exhirom:BANK", "gb:BANK",
// "nes:BANK[,SIZE[,WINDOW]]", numbers in hex as ParseHexNumber takes them.
// False with error "--map: <reason>".
bool ParseAddressMap(std::string_view name, AddressMap& map, std::string& error);

// The header the file carries for this map, in bytes: 512 for a SNES map
// when the file size modulo 1024 is 512, 16 for nes when the file starts
// with "NES" and byte 1A, else 0; 0 without a file.
uint32_t DetectHeader(const AddressMap& map, const GameFile* file);

// The settings, with the header detected in file (may be null) unless
// header says how large it is (0 for none). False with error "--map: ..."
// or "--header: ..." when the base does not fit in 32 bits.
bool ResolveMap(const AddressMap& map, const GameFile* file, std::optional<uint32_t> header,
                MapSettings& settings, std::string& error);

inline bool OutsideWindow(const MapSettings& settings, uint16_t pointer) {
    return pointer < settings.low || pointer > settings.high;
}

}  // namespace tc
