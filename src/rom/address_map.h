#pragma once
// Console address maps: where a pointer, in a bank, lands in the game file.
// A map is a function from (bank, pointer) to a file offset that also says
// when a pointer lies outside the window the map answers to. A map with a
// fixed bank also reduces to the strip amount and base offset a round
// takes, for 16-bit pointers.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "rom/game_file.h"

namespace tc {

enum class MapKind { LoRom, HiRom, ExHiRom, GameBoy, Nes, Gba, Genesis };

struct AddressMap {
    MapKind kind = MapKind::LoRom;
    std::optional<uint32_t> bank;  // none: each entry brings its own
    uint32_t size = 0x4000;        // nes only: bank size
    uint32_t window = 0x8000;      // nes only: first address of the bank
    bool operator==(const AddressMap&) const = default;

    // Whether pointers are read within banks (every map but gba and
    // genesis, whose pointers are bus addresses).
    bool Banked() const { return kind != MapKind::Gba && kind != MapKind::Genesis; }
    bool Snes() const {
        return kind == MapKind::LoRom || kind == MapKind::HiRom || kind == MapKind::ExHiRom;
    }
};

// "lorom", "hirom", "exhirom", "gb", "nes", "gba", "genesis".
std::string_view MapName(MapKind kind);
std::span<const std::string_view> AddressMapNames();

// "NAME[:BANK][,SIZE[,WINDOW]]", numbers in hex as ParseHexNumber takes
// them; SIZE and WINDOW for nes only, no bank for gba and genesis. False
// with error "--map: <reason>".
bool ParseAddressMap(std::string_view name, AddressMap& map, std::string& error);

// The map as ParseAddressMap reads it back, shortest form: "lorom:2",
// "hirom:C3", "nes:0,8000", "nes,2000,A000", "gba".
std::string AddressMapText(const AddressMap& map);

// The header the file carries for this map, in bytes: 512 for a SNES map
// when the file size modulo 1024 is 512, 16 for nes when the file starts
// with "NES" and byte 1A, else 0; 0 without a file.
uint32_t DetectHeader(const AddressMap& map, const GameFile* file);

// The file offset where the map puts bank:pointer (with the header), or
// nothing when the pointer lies outside the map's window. For a banked
// map, pointer is a 16-bit address and bank is used unless the map has
// its own; gba and genesis take the whole pointer as a bus address.
std::optional<uint64_t> LocatePointer(const AddressMap& map, uint32_t header, uint32_t bank,
                                      uint32_t pointer);

// An address as the console sees it ("BB:AAAA", or a plain hex address:
// a bus address for gba and genesis, an address in the map's own bank, or
// a SNES long address BBAAAA), as a file offset. False with error
// "--table-addr: <reason>".
bool LocateAddress(const AddressMap& map, uint32_t header, std::string_view address,
                   uint64_t& offset, std::string& error);

// What a map with a fixed bank means for one game file, as a round's
// answers.
struct MapSettings {
    uint32_t base = 0;    // bank offset plus header
    uint32_t strip = 0;
    uint32_t header = 0;  // bytes before the data, already in base
    uint16_t low = 0;     // pointers low..high (inclusive) are inside
    uint16_t high = 0xFFFF;
    bool littleEndian = true;
};

// The settings of a banked map with a fixed bank, with the header detected
// in file (may be null) unless header says how large it is (0 for none).
// False with error "--map: ..." or "--header: ..." when the base does not
// fit in 32 bits.
bool ResolveMap(const AddressMap& map, const GameFile* file, std::optional<uint32_t> header,
                MapSettings& settings, std::string& error);

inline bool OutsideWindow(const MapSettings& settings, uint16_t pointer) {
    return pointer < settings.low || pointer > settings.high;
}

// The run of one bank's addresses that a banked map puts in the file in
// one piece: where the pointers of that bank can lie.
struct BankWindow {
    uint32_t bank = 0;           // as the console names it
    uint32_t low = 0, high = 0;  // addresses, inclusive
    uint64_t offset = 0;         // where low lies in the file, with the header
};

// The window that holds bank:address, or nothing when the map does not
// locate it or has no banks. The map's own bank, when it has one, wins as
// in LocatePointer; the Game Boy's fixed area 0000-3FFF is bank 0's.
std::optional<BankWindow> WindowOf(const AddressMap& map, uint32_t header, uint32_t bank,
                                   uint32_t address);

// One line that something does not fit the game file (a header as large
// as the file, a fixed bank that starts past its end), or empty.
std::string MapWarning(const AddressMap& map, uint32_t header, uint64_t fileSize);

}  // namespace tc
