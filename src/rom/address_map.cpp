/*
 * Parses map descriptions such as nes:0,8000 into an AddressMap, prints them back, and turns
 * bank:pointer pairs into file offsets. FixedBankOffset and SnesOffset hold the per-console
 * arithmetic. LocatePointer applies it and adds the header, WindowOf and LocateAddress build on
 * LocatePointer, and ResolveMap and MapWarning build on FixedBankOffset. ParseAddressMap and
 * LocateAddress report failures through an error string that starts with the option name, and they
 * assign their outputs only on success.
 */
#include "rom/address_map.h"

#include <vector>

#include "rom/entry_layout.h"
#include "text/numbers.h"
#include "text/shown_value.h"

namespace tc {

namespace {

// kNames and kKinds are parallel: the same index names and identifies one map. MapName and
// ParseAddressMap rely on this.
constexpr std::string_view kNames[] = {"lorom", "hirom", "exhirom", "gb",
                                       "nes",   "gba",   "genesis"};
constexpr MapKind kKinds[] = {MapKind::LoRom, MapKind::HiRom, MapKind::ExHiRom, MapKind::GameBoy,
                              MapKind::Nes,   MapKind::Gba,   MapKind::Genesis};

constexpr const char* kMaps = "lorom, hirom, exhirom, gb, nes, gba and genesis (try --help)";

// Splits at every comma and keeps empty pieces. "a,,b" gives three parts and "" gives one empty
// part, so parts[0] always exists.
std::vector<std::string_view> SplitCommas(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t from = 0;
    for (;;) {
        const size_t comma = text.find(',', from);
        parts.push_back(text.substr(from, comma - from));
        if (comma == std::string_view::npos) return parts;
        from = comma + 1;
    }
}

// The bank's offset in the file before any header, as a fixed bank of a
// round reads it.
uint64_t FixedBankOffset(const AddressMap& map, uint32_t bank) {
    // LoRom banks are 32 KiB with bit 7 ignored, so bank 81 starts at 0x8000. HiRom banks are 64
    // KiB with the top two bits ignored. ExHiRom puts banks below 0x80 after the first 4 MiB. The
    // result is 64-bit so that callers can refuse offsets past 32 bits.
    switch (map.kind) {
        case MapKind::LoRom: return uint64_t{bank & 0x7F} * 0x8000;
        case MapKind::HiRom: return uint64_t{bank & 0x3F} * 0x10000;
        case MapKind::ExHiRom:
            return uint64_t{bank & 0x3F} * 0x10000 + (bank < 0x80 ? 0x400000 : 0);
        case MapKind::GameBoy: return uint64_t{bank} * 0x4000;
        // Nes banks are map.size bytes each, and Game Boy banks 16 KiB.
        case MapKind::Nes: return uint64_t{bank} * map.size;
        case MapKind::Gba:
        case MapKind::Genesis: return 0;
    }
    // Reached only for a value outside the enumerators.
    return 0;
}

// Where a SNES map puts bank:address without its header, as the console
// decodes the bank, or nothing outside ROM.
std::optional<uint64_t> SnesOffset(MapKind kind, uint32_t bank, uint32_t address) {
    // Banks above FF, addresses above FFFF and banks 7E and 7F give nothing.
    if (bank > 0xFF || address > 0xFFFF || bank == 0x7E || bank == 0x7F) return std::nullopt;
    const bool upper = address >= 0x8000;
    switch (kind) {
        case MapKind::LoRom:
            // Only the upper half of a bank is mapped. 80:8000 gives offset 0, and 01:9234 gives
            // 0x8000 + 0x1234 = 0x9234.
            if (!upper) return std::nullopt;
            return uint64_t{bank & 0x7F} * 0x8000 + (address - 0x8000);
        case MapKind::HiRom:
            // 40-7D and C0-FF whole; 00-3F and 80-BF mirror their upper halves.
            if ((bank & 0x40) == 0 && !upper) return std::nullopt;
            // C3:1234 gives 3 * 0x10000 + 0x1234 = 0x31234. Bank C3 has bit 6 set, so its lower
            // half is allowed too.
            return uint64_t{bank & 0x3F} * 0x10000 + address;
        case MapKind::ExHiRom: {
            if ((bank & 0x40) == 0 && !upper) return std::nullopt;
            // Banks below 80 land 4 MiB higher: 40:0000 gives 0x400000 and C0:0000 gives 0.
            const uint64_t high = bank < 0x80 ? 0x400000 : 0;
            return high + uint64_t{bank & 0x3F} * 0x10000 + address;
        }
        default: return std::nullopt;
    }
}

}  // namespace

// A linear search over the parallel tables. An unknown kind gives an empty view.
std::string_view MapName(MapKind kind) {
    for (size_t i = 0; i < std::size(kKinds); ++i)
        if (kKinds[i] == kind) return kNames[i];
    return "";
}

std::span<const std::string_view> AddressMapNames() { return kNames; }

bool ParseAddressMap(std::string_view name, AddressMap& map, std::string& error) {
    // The name as given, quoted, starts every message.
    const std::string shown = Quoted(name);
    auto fail = [&](const std::string& reason) {
        error = "--map: " + reason;
        return false;
    };
    const std::vector<std::string_view> parts = SplitCommas(name);
    // Only the first comma part can carry :BANK. The kind is everything before the colon, or the
    // whole head when there is no colon.
    const std::string_view head = parts[0];
    const size_t colon = head.find(':');
    const std::string_view kind = head.substr(0, colon);
    AddressMap parsed;
    bool known = false;
    // There is no break, but the names are distinct, so at most one matches.
    for (size_t i = 0; i < std::size(kNames); ++i) {
        if (kind == kNames[i]) {
            parsed.kind = kKinds[i];
            known = true;
        }
    }
    if (!known) return fail(shown + " is not a map; the maps are " + kMaps);

    const std::string kindName(kind);
    // Nes takes three parts (name, SIZE, WINDOW) and every other map one. The message omits the
    // bank syntax for maps without banks.
    const size_t most = parsed.kind == MapKind::Nes ? 3 : 1;
    if (parts.size() > most)
        return fail(shown + ": " + kindName + " is written " + kindName +
                    (!parsed.Banked() ? "" : most == 1 ? "[:BANK]" : "[:BANK][,SIZE[,WINDOW]]"));
    if (colon != std::string_view::npos) {
        if (!parsed.Banked())
            return fail(shown + ": " + kindName + " has no banks; write " + kindName);
        uint32_t bank;
        const std::string_view text = head.substr(colon + 1);
        if (!ParseHexNumber(text, bank))
            return fail(shown + ": BANK " + Quoted(text) + " is not a hex number of 1 to 8 digits");
        parsed.bank = bank;
    }
    // Indexed by part number: part 1 is SIZE and part 2 is WINDOW. The count check above keeps i
    // at 2 or below, and index 0 is unused.
    static const char* const kWhat[] = {"", "SIZE", "WINDOW"};
    for (size_t i = 1; i < parts.size(); ++i) {
        uint32_t v;
        if (!ParseHexNumber(parts[i], v))
            return fail(shown + ": " + kWhat[i] + " " + Quoted(parts[i]) +
                        " is not a hex number of 1 to 8 digits");
        (i == 1 ? parsed.size : parsed.window) = v;
    }

    // Without a bank, the range checks use bank 0.
    const uint32_t bank = parsed.bank.value_or(0);
    switch (parsed.kind) {
        case MapKind::LoRom:
        case MapKind::HiRom:
        case MapKind::ExHiRom:
            if (bank > 0xFF)
                return fail(shown + ": bank " + HexForPeople(bank) +
                            " is not a SNES bank (0x00 to 0xFF)");
            break;
        case MapKind::GameBoy:
            // bank * 0x4000 must stay within 32 bits. Bank 0x40000 starts at exactly 0x100000000
            // and is refused.
            if (FixedBankOffset(parsed, bank) > 0xFFFFFFFF)
                return fail(shown + ": bank " + HexForPeople(bank) +
                            " starts beyond 32-bit file offsets");
            break;
        case MapKind::Nes:
            // SIZE must be 1 to 0x10000, and window plus size at most 0x10000. Size 0x4000 fits at
            // window 0xC000 but not at 0xC001.
            if (parsed.size == 0 || parsed.size > 0x10000)
                return fail(shown + ": SIZE " + HexForPeople(parsed.size) +
                            " is not a bank size (0x1 to 0x10000)");
            if (parsed.window + uint64_t{parsed.size} > 0x10000)
                return fail(shown + ": the window " + HexForPeople(parsed.window) + " to " +
                            HexForPeople(parsed.window + uint64_t{parsed.size} - 1) +
                            " does not fit in 16-bit pointers (0x0 to 0xFFFF)");
            if (FixedBankOffset(parsed, bank) > 0xFFFFFFFF)
                return fail(shown + ": bank " + HexForPeople(bank) + " of size " +
                            HexForPeople(parsed.size) + " starts beyond 32-bit file offsets");
            break;
        case MapKind::Gba:
        case MapKind::Genesis: break;
    }
    // map is written only after every check has passed.
    map = parsed;
    return true;
}

// :BANK is added only for banked maps. For nes, SIZE is written whenever it or the window differs
// from the defaults, because WINDOW can only follow SIZE: window A000 with size 2000 gives
// "nes,2000,A000".
std::string AddressMapText(const AddressMap& map) {
    std::string text(MapName(map.kind));
    if (map.bank && map.Banked()) text += ":" + UpperHex(*map.bank);
    if (map.kind == MapKind::Nes) {
        const AddressMap defaults;
        if (map.size != defaults.size || map.window != defaults.window)
            text += "," + UpperHex(map.size);
        if (map.window != defaults.window) text += "," + UpperHex(map.window);
    }
    return text;
}

uint32_t DetectHeader(const AddressMap& map, const GameFile* file) {
    if (!file) return 0;
    // For SNES maps, a size 512 bytes past a multiple of 1024 is taken as a 512-byte header.
    if (map.Snes()) return file->Size() % 1024 == 512 ? 512 : 0;
    if (map.kind == MapKind::Nes) return file->StartsWith(std::string_view("NES\x1A", 4)) ? 16 : 0;
    return 0;
}

std::optional<uint64_t> LocatePointer(const AddressMap& map, uint32_t header, uint32_t bank,
                                      uint32_t pointer) {
    // The map's own bank overrides the caller's.
    if (map.bank) bank = *map.bank;
    std::optional<uint64_t> offset;
    switch (map.kind) {
        case MapKind::LoRom:
        case MapKind::HiRom:
        case MapKind::ExHiRom: offset = SnesOffset(map.kind, bank, pointer); break;
        case MapKind::GameBoy:
            // The fixed bank 0 is seen at 0000-3FFF whatever the entry says.
            if (pointer < 0x4000) offset = pointer;
            else if (pointer < 0x8000) offset = uint64_t{bank} * 0x4000 + (pointer - 0x4000);
            break;
        case MapKind::Nes:
            // Pointers in [window, window+size) fall in the bank. Comparing pointer - window with
            // size never has to compute window + size.
            if (pointer >= map.window && pointer - map.window < map.size)
                offset = uint64_t{bank} * map.size + (pointer - map.window);
            break;
        case MapKind::Gba: {
            // Regions 08 to 0D keep the low 25 bits, so 0x0A000100 gives 0x100. Any other region
            // gives nothing.
            const uint32_t region = pointer >> 24;
            if (region >= 0x08 && region <= 0x0D) offset = pointer & 0x01FFFFFF;
            break;
        }
        case MapKind::Genesis:
            // Only the low 24 bits count, and only up to 0x3FFFFF.
            if ((pointer & 0xFFFFFF) <= 0x3FFFFF) offset = pointer & 0xFFFFFF;
            break;
    }
    // The header is added only to an offset that was found.
    if (offset) *offset += header;
    return offset;
}

std::optional<BankWindow> WindowOf(const AddressMap& map, uint32_t header, uint32_t bank,
                                   uint32_t address) {
    // Gives nothing for gba and genesis, and for an address the map cannot place.
    if (!map.Banked() || !LocatePointer(map, header, bank, address)) return std::nullopt;
    BankWindow w;
    w.bank = map.bank.value_or(bank);
    w.high = 0xFFFF;
    switch (map.kind) {
        case MapKind::LoRom: w.low = 0x8000; break;
        case MapKind::HiRom:
        // HiRom and ExHiRom banks with bit 6 set are whole, so their window starts at 0. Other
        // banks show only their upper half.
        case MapKind::ExHiRom: w.low = (w.bank & 0x40) != 0 ? 0 : 0x8000; break;
        case MapKind::GameBoy:
            // Game Boy addresses below 4000 are the fixed bank 0, with window 0000 to 3FFF. The
            // rest is the switched window 4000 to 7FFF.
            if (address < 0x4000) {
                w.bank = 0;
                w.high = 0x3FFF;
            } else {
                w.low = 0x4000;
                w.high = 0x7FFF;
            }
            break;
        case MapKind::Nes:
            w.low = map.window;
            w.high = map.window + map.size - 1;
            break;
        case MapKind::Gba:
        case MapKind::Genesis: return std::nullopt;
    }
    // The window's file offset is that of its low address. Lorom bank 2 gives low 8000 and offset
    // 0x10000 plus the header.
    w.offset = *LocatePointer(map, header, w.bank, w.low);
    return w;
}

bool LocateAddress(const AddressMap& map, uint32_t header, std::string_view address,
                   uint64_t& offset, std::string& error) {
    const std::string shown = Quoted(address);
    auto fail = [&](const std::string& reason) {
        error = "--table-addr: " + reason;
        return false;
    };
    const size_t colon = address.find(':');
    // The bank defaults to the map's own bank, or 0 without one.
    uint32_t bank = map.bank.value_or(0), pointer = 0;
    if (colon != std::string_view::npos) {
        if (!map.Banked())
            return fail(shown + ": " + std::string(MapName(map.kind)) +
                        " has no banks; give the bus address");
        uint32_t b;
        // In BB:AAAA both parts are hex and the address is at most FFFF. A bank that differs from
        // the map's fixed bank is refused below.
        if (!ParseHexNumber(address.substr(0, colon), b) ||
            !ParseHexNumber(address.substr(colon + 1), pointer) || pointer > 0xFFFF)
            return fail(shown + " is not BB:AAAA (a hex bank, a colon, a 16-bit hex address)");
        if (map.bank && b != *map.bank)
            return fail(shown + " is not in the map's bank " + HexForPeople(*map.bank));
        bank = b;
    } else {
        if (!ParseHexNumber(address, pointer))
            return fail(shown + " is not an address (BB:AAAA or 1 to 8 hex digits)");
        // A plain address above FFFF on a banked map is accepted only for SNES maps, as a 24-bit
        // long address split into bank and address.
        if (map.Banked() && pointer > 0xFFFF) {
            if (!map.Snes() || pointer > 0xFFFFFF)
                return fail(shown + " is not a 16-bit address; write BB:AAAA");
            bank = BankOfPointer(pointer);
            pointer = AddressInBank(pointer);
            if (map.bank && bank != *map.bank)
                return fail(shown + " is not in the map's bank " + HexForPeople(*map.bank));
        } else if (map.Banked() && !map.bank &&
                   !(map.kind == MapKind::GameBoy && pointer < 0x4000)) {
            return fail(shown + " has no bank and the map none; write BB:AAAA");
        }
    }
    // A banked map without its own bank gets the resolved bank, so that LocatePointer uses it.
    const AddressMap banked = [&] {
        AddressMap m = map;
        if (!m.bank && m.Banked()) m.bank = bank;
        return m;
    }();
    const std::optional<uint64_t> located = LocatePointer(banked, header, bank, pointer);
    if (!located) return fail(shown + " lies outside the map's window");
    offset = *located;
    return true;
}

bool ResolveMap(const AddressMap& map, const GameFile* file, std::optional<uint32_t> header,
                MapSettings& settings, std::string& error) {
    MapSettings s;
    const uint32_t bank = map.bank.value_or(0);
    s.header = header ? *header : DetectHeader(map, file);
    // The base is the fixed bank's offset plus the header and must fit in 32 bits. The error names
    // --header when the header was given, else --map.
    const uint64_t base = FixedBankOffset(map, bank) + s.header;
    if (base > 0xFFFFFFFF) {
        error = std::string(header ? "--header" : "--map") + ": bank offset " +
                HexForPeople(FixedBankOffset(map, bank)) + " plus header " +
                HexForPeople(s.header) + " is beyond 32-bit file offsets";
        return false;
    }
    s.base = static_cast<uint32_t>(base);
    switch (map.kind) {
        case MapKind::LoRom:
            // Lorom: pointers 8000 to FFFF are inside, and 8000 is stripped.
            s.strip = 0x8000;
            s.low = 0x8000;
            s.high = 0xFFFF;
            break;
        case MapKind::HiRom:
        case MapKind::ExHiRom:
        case MapKind::Gba:
        case MapKind::Genesis:
            s.strip = 0;
            s.low = 0;
            s.high = 0xFFFF;
            break;
        case MapKind::GameBoy:
            // Game Boy: bank 0 is read at 0000 to 3FFF with nothing stripped. Any other bank is
            // read at 4000 to 7FFF with 4000 stripped.
            s.strip = bank == 0 ? 0 : 0x4000;
            s.low = static_cast<uint16_t>(s.strip);
            s.high = static_cast<uint16_t>(s.strip + 0x3FFF);
            break;
        case MapKind::Nes:
            // Nes: the window's first address is stripped. Window 8000 with size 4000 gives 8000
            // to BFFF, and ParseAddressMap's size check keeps high within 16 bits.
            s.strip = map.window;
            s.low = static_cast<uint16_t>(map.window);
            s.high = static_cast<uint16_t>(map.window + map.size - 1);
            break;
    }
    // Every map resolves to little-endian pointers.
    s.littleEndian = true;
    settings = s;
    return true;
}

std::string MapWarning(const AddressMap& map, uint32_t header, uint64_t fileSize) {
    // A header of 0 never warns, even for an empty file.
    if (header > 0 && header >= fileSize)
        return "the header of " + HexForPeople(header) + " bytes is as large as the game file (" +
               HexForPeople(fileSize) + " bytes) or larger";
    // Only a fixed bank of a banked map can start past the end of the file.
    if (map.bank && map.Banked()) {
        const uint64_t start = FixedBankOffset(map, *map.bank) + header;
        if (start >= fileSize)
            return "bank " + HexForPeople(*map.bank) + " of " + std::string(MapName(map.kind)) +
                   " starts at " + HexForPeople(start) + ", past the end of the game file (" +
                   HexForPeople(fileSize) + " bytes)";
    }
    return "";
}

}  // namespace tc
