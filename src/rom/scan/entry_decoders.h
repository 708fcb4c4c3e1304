#pragma once
// The decoders a pass reads entries with, one for each way a pointer
// lands (scan_plan.h, Decode): each gives the file offset an entry's
// pointer lands on and the window that takes it, or kNone, and says
// cheaply, for a whole run of positions at once, whether an entry may land
// inside at all (true for every one that does). They are the scan's
// innermost loops: small values, inlined, sixteen positions at a time
// where the pages a bank takes follow each other.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "rom/address_map.h"
#include "rom/entry_layout.h"
#include "rom/scan/page_map.h"
#include "rom/scan/scan_plan.h"

namespace tc::scan {

// No file offset: the pointer lands outside the file or the window.
constexpr int64_t kNone = -1;

// Where a 16-bit pointer lands through a bank's page map.
struct Paged {
    const MapPlan* plan;
    uint64_t size;
    bool fixed;

    int64_t Locate(const PageMap& pm, uint32_t bank, uint32_t p, bool null, uint8_t& window) const {
        const uint32_t page = p >> 8;
        const uint8_t v = pm.variant[page];
        if (v == kIrregular) [[unlikely]] {
            if (null) return kNone;
            for (size_t w = 0; w < plan->windows.size(); ++w) {
                const Window win = WindowIn(plan->windows[w], plan->header, fixed, bank);
                if (const auto o = win.Locate(p)) {
                    window = static_cast<uint8_t>(w);
                    return *o < size ? static_cast<int64_t>(*o) : kNone;
                }
            }
            return kNone;
        }
        const int64_t t = int64_t{pm.start[page]} + (p & 0xFF);
        window = v;
        const bool ok = (v != kNoWindow) & !null & (static_cast<uint64_t>(t) < size);
        return ok ? t : kNone;
    }
};

// Maybe for n positions from at on, for a 16-bit pointer whose pages
// lowPage..lowPage+pages-1 may land inside: sixteen positions at a time.
using Lanes = uint8_t __attribute__((vector_size(16)));
inline void Maybe16(const PointerField& field, uint32_t lowPage, uint32_t pages, const uint8_t* at,
                    uint8_t* out, size_t n, size_t& done) {
    const uint32_t highAt = field.at + (field.big ? 0 : 1), lowAt = field.at + (field.big ? 1 : 0);
    const Lanes base = Lanes{} + static_cast<uint8_t>(lowPage);
    const Lanes span = Lanes{} + static_cast<uint8_t>(pages - 1);
    size_t i = 0;
    if (pages > 0) {
        for (; i + 16 <= n; i += 16) {
            Lanes high, low;
            std::memcpy(&high, at + i + highAt, 16);
            std::memcpy(&low, at + i + lowAt, 16);
            const Lanes inPages = (Lanes)(high - base <= span);
            const Lanes notZero = (Lanes)((high | low) != 0);
            const Lanes notOnes = (Lanes)((high & low) != 0xFF);
            const Lanes ok = inPages & notZero & notOnes & 1;
            std::memcpy(out + i, &ok, 16);
        }
    }
    done = i;
}

struct FixedDecoder {
    PointerField field;
    Paged paged;
    const PageMap* pages;
    uint32_t bank;
    // The pages that may land inside, when they follow each other.
    bool contiguous = false;
    uint32_t lowPage = 0, pageCount = 0;
    int64_t Pointer(uint32_t p, uint8_t& window) const {
        return paged.Locate(*pages, bank, p, (p == 0) | (p == 0xFFFF), window);
    }
    int64_t operator()(const uint8_t* entry, uint8_t& window) const {
        return Pointer(field.Read(entry), window);
    }
    // Whether the entry may land inside: true for every one that does.
    bool Maybe(const uint8_t* entry) const {
        const uint32_t p = field.Read(entry);
        return (pages->variant[p >> 8] != kNoWindow) & (p != 0) & (p != 0xFFFF);
    }
    void MaybeRun(const uint8_t* at, uint8_t* out, size_t n) const {
        size_t i = 0;
        if (contiguous && field.bytes == 2) Maybe16(field, lowPage, pageCount, at, out, n, i);
        for (; i < n; ++i) out[i] = Maybe(at + i);
    }
};

struct EntryBankDecoder {
    PointerField field;
    Paged paged;
    const PageMap* banks;    // 256 of them
    const uint8_t* mapped;   // their windows, bank by bank: 256 pages each
    std::optional<uint32_t> bankAt;
    uint32_t allOnes;
    int64_t operator()(const uint8_t* entry, uint8_t& window) const {
        const uint32_t raw = field.Read(entry);
        const uint32_t bank = bankAt ? entry[*bankAt] : BankOfPointer(raw);
        return paged.Locate(banks[bank], bank, AddressInBank(raw), (raw == 0) | (raw == allOnes),
                            window);
    }
    bool Maybe(const uint8_t* entry) const {
        const uint32_t raw = field.Read(entry);
        const uint32_t bank = bankAt ? entry[*bankAt] : BankOfPointer(raw);
        return (mapped[bank << 8 | (raw >> 8 & 0xFF)] != kNoWindow) & (raw != 0) & (raw != allOnes);
    }
    void MaybeRun(const uint8_t* at, uint8_t* out, size_t n) const {
        for (size_t i = 0; i < n; ++i) out[i] = Maybe(at + i);
    }
};

struct BusDecoder {
    PointerField field;
    const MapPlan* plan;
    uint64_t size;
    uint32_t allOnes;
    int64_t operator()(const uint8_t* entry, uint8_t& window) const {
        const uint32_t raw = field.Read(entry);
        window = 0;
        if (raw == 0 || raw == allOnes) return kNone;
        const auto o = LocatePointer(plan->windows.front(), plan->header, 0, raw);
        return o && *o < size ? static_cast<int64_t>(*o) : kNone;
    }
    bool Maybe(const uint8_t* entry) const {
        const uint32_t raw = field.Read(entry);
        return (raw >> 16 & 0xFF) < plan->busBlocks[raw >> 24];
    }
    void MaybeRun(const uint8_t* at, uint8_t* out, size_t n) const {
        for (size_t i = 0; i < n; ++i) out[i] = Maybe(at + i);
    }
};

struct PlainDecoder {
    PointerField field;
    uint64_t size;
    uint32_t allOnes;
    int64_t Pointer(uint32_t p, uint8_t& window) const {
        window = 0;
        const bool ok = (p != 0) & (p != allOnes) & (p < size);
        return ok ? int64_t{p} : kNone;
    }
    int64_t operator()(const uint8_t* entry, uint8_t& window) const {
        return Pointer(field.Read(entry), window);
    }
    bool Maybe(const uint8_t* entry) const {
        const uint32_t p = field.Read(entry);
        return (p != 0) & (p != allOnes) & (p < size);
    }
    void MaybeRun(const uint8_t* at, uint8_t* out, size_t n) const {
        size_t i = 0;
        // Pages below the end of the file; the last may be partly past it,
        // which a closer look settles.
        if (field.bytes == 2) {
            const auto pages = static_cast<uint32_t>(std::min<uint64_t>(256, (size + 0xFF) >> 8));
            Maybe16(field, 0, pages, at, out, n, i);
        }
        for (; i < n; ++i) out[i] = Maybe(at + i);
    }
};

// The decoders that take a pointer put together from a split table's two
// bytes (16 bits, in a bank of the table's own or none).
template <typename D>
concept SplitDecoder = requires(const D& d, uint8_t& w) { d.Pointer(0u, w); };

}  // namespace tc::scan
