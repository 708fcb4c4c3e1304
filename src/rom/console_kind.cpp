/*
 * Tells from a game file's header bytes which consoles it was made for. Each Has…Header test
 * checks a fixed signature or a checksum that console keeps. FittingMaps runs the tests in a fixed
 * order and pairs each fit with the header size DetectHeader reports for that map. The iNES
 * helpers read the mapper and program size from the 16-byte header: FixedNesMap builds the one map
 * for mapper 0, and NesBankForms spells out the bank options for any other mapper.
 */
#include "rom/console_kind.h"

#include <string_view>

#include "text/numbers.h"

namespace tc {

namespace {

// Callers check Contains before reading, so the one-byte span read here lies inside the file.
uint32_t Byte(const GameFile& file, uint64_t at) { return file.Bytes(at, 1)[0]; }

}  // namespace

bool HasInesHeader(const GameFile& file) { return file.StartsWith(std::string_view("NES\x1A", 4)); }

bool HasGameBoyHeader(const GameFile& file) {
    // 1A bytes from 0134 reach 014D, the stored checksum, so every byte read below is in range.
    if (!file.Contains(0x134, 0x1A)) return false;
    uint32_t sum = 0;
    // Each byte subtracts itself plus one: with all 25 bytes zero the sum ends at -25, whose low
    // byte is E7.
    for (uint64_t at = 0x134; at <= 0x14C; ++at) sum = sum - Byte(file, at) - 1;
    return (sum & 0xFF) == Byte(file, 0x14D);
}

bool HasGbaHeader(const GameFile& file) {
    if (!file.Contains(0xA0, 0x1E) || Byte(file, 0xB2) != 0x96) return false;
    uint32_t sum = 0;
    for (uint64_t at = 0xA0; at <= 0xBC; ++at) sum -= Byte(file, at);
    // The negated sum less 19, in its low byte: with every byte zero except B2 = 96 the result is
    // -AF, so BD must hold 51.
    return ((sum - 0x19) & 0xFF) == Byte(file, 0xBD);
}

bool HasSnesHeaderAt(const GameFile& file, uint64_t at, MapKind kind) {
    if (!file.Contains(at, 0x20)) return false;
    const auto h = file.Bytes(at, 0x20);
    // Both words are little-endian; a complement of 1234 beside a checksum of EDCB XORs to FFFF.
    const uint32_t complement = h[0x1C] | uint32_t{h[0x1D]} << 8;
    const uint32_t checksum = h[0x1E] | uint32_t{h[0x1F]} << 8;
    if ((complement ^ checksum) == 0xFFFF) return true;
    if (complement != 0 || checksum != 0) return false;
    // The map byte: 20 or 30 (FastROM) for LoROM, 21 or 31 for HiROM, 25
    // or 35 for ExHiROM.
    const uint32_t mode = kind == MapKind::LoRom ? 0x20 : kind == MapKind::HiRom ? 0x21 : 0x25;
    // Clearing bit 4 lets the FastROM form match as well: 30 & EF is 20.
    if ((h[0x15] & 0xEF) != mode) return false;
    for (uint32_t k = 0; k < 21; ++k)
        if (h[k] < 0x20 || h[k] > 0x7E) return false;
    return true;
}

std::optional<InesProgram> InesProgramOf(const GameFile& file) {
    if (!HasInesHeader(file) || !file.Contains(0, 16)) return std::nullopt;
    const auto h = file.Bytes(0, 16);
    InesProgram p;
    // Byte 6's high nibble gives the mapper's low four bits and byte 7's the high four, so 10 and
    // 00 give mapper 1. Byte 4 counts 16 KB units, so 2 means 8000 bytes.
    p.mapper = (h[6] >> 4) | (h[7] & 0xF0);
    p.bytes = uint64_t{h[4]} * 0x4000;
    return p;
}

std::optional<AddressMap> FixedNesMap(const GameFile& file) {
    const auto p = InesProgramOf(file);
    if (!p || p->mapper != 0 || (p->bytes != 0x8000 && p->bytes != 0x4000)) return std::nullopt;
    AddressMap m;
    m.kind = MapKind::Nes;
    m.bank = 0;
    m.size = static_cast<uint32_t>(p->bytes);
    // This window makes 16 KB end at FFFF, just as 32 KB at 8000 does.
    m.window = p->bytes == 0x8000 ? 0x8000 : 0xC000;
    return m;
}

std::string NesBankForms(const GameFile& file) {
    const auto p = InesProgramOf(file);
    if (!p) return "";
    std::string forms;
    const struct {
        uint32_t size;
        const char* form;
    } sizes[] = {{0x2000, "nes:BANK,2000 (8 KB banks"},
                 {0x4000, "nes:BANK (16 KB banks"},
                 {0x8000, "nes:BANK,8000 (32 KB banks"}};
    for (const auto& s : sizes) {
        const uint64_t banks = p->bytes / s.size;
        // A bank size larger than the program yields no banks and is left out; under 8 KB every
        // form drops, and the plain nes:BANK stands instead.
        if (banks == 0) continue;
        forms += std::string(forms.empty() ? "" : ", ") + s.form + ", 0 to " +
                 UpperHex(banks - 1) + ")";
    }
    return "mapper " + std::to_string(p->mapper) + " with " + std::to_string(p->bytes / 1024) +
           " KB of program: give the bank, as " + (forms.empty() ? "nes:BANK" : forms);
}

bool HasSegaHeader(const GameFile& file) {
    const auto at = file.Bytes(0x100, 4);
    return !at.empty() && std::string_view(reinterpret_cast<const char*>(at.data()), 4) == "SEGA";
}

std::vector<MapFit> FittingMaps(const GameFile& file) {
    std::vector<MapFit> fits;
    auto fit = [&](MapKind kind) {
        AddressMap map;
        map.kind = kind;
        fits.push_back({kind, DetectHeader(map, &file)});
    };
    const struct {
        MapKind kind;
        uint64_t at;
    } snes[] = {{MapKind::LoRom, 0x7FC0}, {MapKind::HiRom, 0xFFC0}, {MapKind::ExHiRom, 0x40FFC0}};
    for (const auto& s : snes) {
        AddressMap map;
        map.kind = s.kind;
        // The header size DetectHeader gives for this map shifts where the internal header is
        // sought.
        if (HasSnesHeaderAt(file, DetectHeader(map, &file) + s.at, s.kind)) fit(s.kind);
    }
    if (HasGameBoyHeader(file)) fit(MapKind::GameBoy);
    if (HasInesHeader(file)) fit(MapKind::Nes);
    if (HasGbaHeader(file)) fit(MapKind::Gba);
    if (HasSegaHeader(file)) fit(MapKind::Genesis);
    return fits;
}

}  // namespace tc
