#include "rom/address_map.h"

#include <cstdio>
#include <vector>

#include "text/hex_value.h"
#include "text/shown_value.h"

namespace tc {

namespace {

constexpr const char* kMaps =
    "lorom:BANK, hirom:BANK, exhirom:BANK, gb:BANK or nes:BANK[,SIZE[,WINDOW]]";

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

// The bank's offset in the file before any header.
uint64_t BankOffset(const AddressMap& map) {
    switch (map.kind) {
        case MapKind::LoRom: return uint64_t{map.bank & 0x7F} * 0x8000;
        case MapKind::HiRom: return uint64_t{map.bank & 0x3F} * 0x10000;
        case MapKind::ExHiRom:
            return uint64_t{map.bank & 0x3F} * 0x10000 + (map.bank < 0x80 ? 0x400000 : 0);
        case MapKind::GameBoy: return uint64_t{map.bank} * 0x4000;
        case MapKind::Nes: return uint64_t{map.bank} * map.size;
    }
    return 0;
}

}  // namespace

bool ParseAddressMap(std::string_view name, AddressMap& map, std::string& error) {
    const std::string shown = Shown(name);
    auto fail = [&](const std::string& reason) {
        error = "--map: " + reason;
        return false;
    };
    const size_t colon = name.find(':');
    const std::string_view kind = name.substr(0, colon);
    AddressMap parsed;
    if (kind == "lorom") parsed.kind = MapKind::LoRom;
    else if (kind == "hirom") parsed.kind = MapKind::HiRom;
    else if (kind == "exhirom") parsed.kind = MapKind::ExHiRom;
    else if (kind == "gb") parsed.kind = MapKind::GameBoy;
    else if (kind == "nes") parsed.kind = MapKind::Nes;
    else return fail("'" + shown + "' is not a map; the maps are " + std::string(kMaps));
    if (colon == std::string_view::npos)
        return fail("'" + shown + "' has no bank; write " + std::string(kind) + ":BANK");

    const std::vector<std::string_view> parts = SplitCommas(name.substr(colon + 1));
    const size_t most = parsed.kind == MapKind::Nes ? 3 : 1;
    if (parts.size() > most)
        return fail("'" + shown + "': " + std::string(kind) +
                    (most == 1 ? " takes only a bank" : " takes BANK[,SIZE[,WINDOW]]"));
    static const char* const kWhat[] = {"BANK", "SIZE", "WINDOW"};
    uint32_t values[3] = {0, 0x4000, 0x8000};
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!ParseHexNumber(parts[i], values[i]))
            return fail("'" + shown + "': " + kWhat[i] + " '" + Shown(parts[i]) +
                        "' is not a hex number of 1 to 8 digits");
    }
    parsed.bank = values[0];
    parsed.size = values[1];
    parsed.window = values[2];

    switch (parsed.kind) {
        case MapKind::LoRom:
        case MapKind::HiRom:
        case MapKind::ExHiRom:
            if (parsed.bank > 0xFF)
                return fail("'" + shown + "': bank " + UpperHex(parsed.bank) +
                            " is not a SNES bank (00 to FF)");
            break;
        case MapKind::GameBoy:
            if (BankOffset(parsed) > 0xFFFFFFFF)
                return fail("'" + shown + "': bank " + UpperHex(parsed.bank) +
                            " starts beyond 32-bit file offsets");
            break;
        case MapKind::Nes:
            if (parsed.size == 0 || parsed.size > 0x10000)
                return fail("'" + shown + "': SIZE " + UpperHex(parsed.size) +
                            " is not a bank size (1 to 10000)");
            if (parsed.window + uint64_t{parsed.size} > 0x10000)
                return fail("'" + shown + "': the window " + UpperHex(parsed.window) + " to " +
                            UpperHex(parsed.window + uint64_t{parsed.size} - 1) +
                            " does not fit in 16-bit pointers (0 to FFFF)");
            if (BankOffset(parsed) > 0xFFFFFFFF)
                return fail("'" + shown + "': bank " + UpperHex(parsed.bank) + " of size " +
                            UpperHex(parsed.size) + " starts beyond 32-bit file offsets");
            break;
    }
    map = parsed;
    return true;
}

uint32_t DetectHeader(const AddressMap& map, const GameFile* file) {
    if (!file) return 0;
    switch (map.kind) {
        case MapKind::LoRom:
        case MapKind::HiRom:
        case MapKind::ExHiRom: return file->Size() % 1024 == 512 ? 512 : 0;
        case MapKind::Nes: return file->StartsWith(std::string_view("NES\x1A", 4)) ? 16 : 0;
        case MapKind::GameBoy: return 0;
    }
    return 0;
}

bool ResolveMap(const AddressMap& map, const GameFile* file, std::optional<uint32_t> header,
                MapSettings& settings, std::string& error) {
    MapSettings s;
    s.header = header ? *header : DetectHeader(map, file);
    const uint64_t base = BankOffset(map) + s.header;
    if (base > 0xFFFFFFFF) {
        error = std::string(header ? "--header" : "--map") + ": bank offset " +
                UpperHex(BankOffset(map)) + " plus header " + UpperHex(s.header) +
                " is beyond 32-bit file offsets";
        return false;
    }
    s.base = static_cast<uint32_t>(base);
    switch (map.kind) {
        case MapKind::LoRom:
            s.strip = 0x8000;
            s.low = 0x8000;
            s.high = 0xFFFF;
            break;
        case MapKind::HiRom:
        case MapKind::ExHiRom:
            s.strip = 0;
            s.low = 0;
            s.high = 0xFFFF;
            break;
        case MapKind::GameBoy:
            s.strip = map.bank == 0 ? 0 : 0x4000;
            s.low = static_cast<uint16_t>(s.strip);
            s.high = static_cast<uint16_t>(s.strip + 0x3FFF);
            break;
        case MapKind::Nes:
            s.strip = map.window;
            s.low = static_cast<uint16_t>(map.window);
            s.high = static_cast<uint16_t>(map.window + map.size - 1);
            break;
    }
    s.littleEndian = true;
    settings = s;
    return true;
}

}  // namespace tc
