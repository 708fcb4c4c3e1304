#include "rom/console_kind.h"

#include <string_view>

namespace tc {

namespace {

uint32_t Byte(const GameFile& file, uint64_t at) { return file.Bytes(at, 1)[0]; }

}  // namespace

bool HasInesHeader(const GameFile& file) { return file.StartsWith(std::string_view("NES\x1A", 4)); }

bool HasGameBoyHeader(const GameFile& file) {
    if (!file.Contains(0x134, 0x1A)) return false;
    uint32_t sum = 0;
    for (uint64_t at = 0x134; at <= 0x14C; ++at) sum = sum - Byte(file, at) - 1;
    return (sum & 0xFF) == Byte(file, 0x14D);
}

bool HasGbaHeader(const GameFile& file) {
    if (!file.Contains(0xA0, 0x1E) || Byte(file, 0xB2) != 0x96) return false;
    uint32_t sum = 0;
    for (uint64_t at = 0xA0; at <= 0xBC; ++at) sum -= Byte(file, at);
    return ((sum - 0x19) & 0xFF) == Byte(file, 0xBD);
}

bool HasSnesHeaderAt(const GameFile& file, uint64_t at) {
    if (!file.Contains(at, 0x20)) return false;
    const auto h = file.Bytes(at, 0x20);
    const uint32_t complement = h[0x1C] | uint32_t{h[0x1D]} << 8;
    const uint32_t checksum = h[0x1E] | uint32_t{h[0x1F]} << 8;
    return (complement ^ checksum) == 0xFFFF;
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
        if (HasSnesHeaderAt(file, DetectHeader(map, &file) + s.at)) fit(s.kind);
    }
    if (HasGameBoyHeader(file)) fit(MapKind::GameBoy);
    if (HasInesHeader(file)) fit(MapKind::Nes);
    if (HasGbaHeader(file)) fit(MapKind::Gba);
    if (HasSegaHeader(file)) fit(MapKind::Genesis);
    return fits;
}

}  // namespace tc
