/*
 * Gives the addresses a CPU uses for the byte at a file offset under a pass's map plan. Without a
 * map, the address is the offset less plan.shift. With a map, the header is removed and the
 * remainder is placed by the console's bank layout. For NES the result comes from the plan's
 * windows, either the one the run was found in or each window without duplicates.
 */
#include "rom/scan/code_address.h"

#include <algorithm>

namespace tc::scan {

std::vector<uint32_t> CodeAddresses(const Pass& p, uint8_t window, uint64_t at) {
    const MapPlan& plan = *p.plan;
    if (!plan.map) {
        // Example: at 0x1010 with shift 0x10 gives 0x1000; a result below 0 or above 32 bits gives
        // none.
        const int64_t address = static_cast<int64_t>(at) - plan.shift;
        if (address < 0 || address > 0xFFFFFFFF) return {};
        return {static_cast<uint32_t>(address)};
    }
    if (at < plan.header) return {};
    const uint64_t d = at - plan.header;
    constexpr uint64_t kMB = 1 << 20;
    switch (plan.map->kind) {
        case MapKind::Gba:
            if (d > 0x01FFFFFF) return {};
            return {static_cast<uint32_t>(0x08000000 + d)};
        case MapKind::Genesis:
            if (d > 0x3FFFFF) return {};
            return {static_cast<uint32_t>(d)};
        case MapKind::LoRom: {
            // LoRom banks are 32 KiB shown at 8000-FFFF: d = 0x18123 is bank 3, address 0x038123.
            const uint64_t bank = d / 0x8000;
            if (bank > 0x7F) return {};
            // 7E and 7F are RAM: their ROM is seen at FE and FF only.
            const uint64_t named = bank >= 0x7E ? bank | 0x80 : bank;
            return {static_cast<uint32_t>(named << 16 | (0x8000 + d % 0x8000))};
        }
        case MapKind::HiRom:
            if (d >= 4 * kMB) return {};
            // HiRom banks are 64 KiB from C0: d = 0x12345 gives 0xC12345.
            return {static_cast<uint32_t>((0xC0 + d / 0x10000) << 16 | (d & 0xFFFF))};
        case MapKind::ExHiRom: {
            if (d < 4 * kMB) return {static_cast<uint32_t>((0xC0 + d / 0x10000) << 16 | (d & 0xFFFF))};
            // Past 4 MiB, ExHiRom continues at bank 40 and stops after 7D.
            const uint64_t bank = 0x40 + (d - 4 * kMB) / 0x10000;
            if (bank > 0x7D) return {};
            return {static_cast<uint32_t>(bank << 16 | (d & 0xFFFF))};
        }
        case MapKind::GameBoy:
            if (d < 0x4000) return {static_cast<uint32_t>(d)};
            // Beyond bank 0, each 16 KiB bank is seen at 4000-7FFF: d = 0x9ABC gives 0x5ABC.
            return {static_cast<uint32_t>(0x4000 + d % 0x4000)};
        case MapKind::Nes: {
            // Read in one bank: through the window the run was found in.
            std::vector<uint32_t> out;
            if (p.decode == Decode::FixedBank || p.split) {
                // A window index past the list falls back to the first window.
                const AddressMap& w = plan.windows[window < plan.windows.size() ? window : 0];
                out.push_back(static_cast<uint32_t>(w.window + d % w.size));
                return out;
            }
            for (const AddressMap& w : plan.windows) {
                const uint32_t a = static_cast<uint32_t>(w.window + d % w.size);
                if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
            }
            return out;
        }
    }
    return {};
}

CodeSpace SpaceOfPlan(const MapPlan& plan) {
    // No map gives plain offsets, passed as nullopt.
    return SpaceOf(plan.map ? std::optional<MapKind>(plan.map->kind) : std::nullopt, plan.header);
}

}  // namespace tc::scan
