#pragma once
// The decoders a pass reads entries with, one for each way a pointer
// lands (scan_plan.h, Decode): each gives the file offset an entry's
// pointer lands on and the window that takes it, or kNone, and says
// cheaply, for a whole run of positions at once, whether an entry may land
// inside at all (true for every one that does), with a key of where it
// would land: keys of entries whose targets lie near each other lie near
// each other (a 16-bit pointer itself; a bank and a page; a bus address
// in 16-byte steps, wrapping). They are the scan's innermost loops: small
// values, inlined, sixteen positions at a time where the pages a bank
// takes follow each other.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "rom/address_map.h"
#include "rom/entry_layout.h"
#include "rom/scan/page_map.h"
#include "rom/scan/scan_plan.h"

namespace tc::scan {

// No file offset: the pointer lands outside the file or the window.
constexpr int64_t kNone = -1;

constexpr bool kLittleHost = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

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

// Keys of n positions from at on, each two bytes of the entry: the key's
// low byte at lowAt, its high byte at highAt.
inline void ByteKeys(const uint8_t* at, uint32_t lowAt, uint32_t highAt, uint16_t* key, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i + lowAt));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i + highAt));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(key + i), _mm_unpacklo_epi8(lo, hi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(key + i + 8), _mm_unpackhi_epi8(lo, hi));
    }
#endif
    for (; i < n; ++i) key[i] = static_cast<uint16_t>(at[i + lowAt] | at[i + highAt] << 8);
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
    uint16_t Key(const uint8_t* entry) const { return static_cast<uint16_t>(field.Read(entry)); }
    void KeyRun(const uint8_t* at, const uint8_t*, uint16_t* key, size_t n) const {
        ByteKeys(at, field.at + (field.big ? 1 : 0), field.at + (field.big ? 0 : 1), key, n);
    }
    void Look(const uint8_t* at, uint8_t* ok, uint16_t* key, size_t n) const {
        MaybeRun(at, ok, n);
        KeyRun(at, ok, key, n);
    }
};

struct EntryBankDecoder {
    PointerField field;
    Paged paged;
    const PageMap* banks;    // 256 of them
    const uint8_t* mapped;   // their windows, bank by bank: 256 pages each
    std::optional<uint32_t> bankAt;
    uint32_t allOnes;
    uint32_t bankAdd;
    int64_t operator()(const uint8_t* entry, uint8_t& window) const {
        const uint32_t raw = field.Read(entry);
        const uint32_t bank = bankAt ? entry[*bankAt] : BankOfPointer(raw);
        return paged.Locate(banks[bank], bank + bankAdd, AddressInBank(raw),
                            (raw == 0) | (raw == allOnes), window);
    }
    bool Maybe(const uint8_t* entry) const {
        const uint32_t raw = field.Read(entry);
        const uint32_t bank = bankAt ? entry[*bankAt] : BankOfPointer(raw);
        return (mapped[bank << 8 | (raw >> 8 & 0xFF)] != kNoWindow) & (raw != 0) & (raw != allOnes);
    }
    void MaybeRun(const uint8_t* at, uint8_t* out, size_t n) const {
        for (size_t i = 0; i < n; ++i) out[i] = Maybe(at + i);
    }
    uint16_t Key(const uint8_t* entry) const {
        const uint32_t raw = field.Read(entry);
        const uint32_t bank = bankAt ? entry[*bankAt] : BankOfPointer(raw);
        return static_cast<uint16_t>(bank << 8 | (raw >> 8 & 0xFF));
    }
    void KeyRun(const uint8_t* at, const uint8_t*, uint16_t* key, size_t n) const {
        // The pointer's second byte from the bottom, and the bank: a
        // separate byte, or the pointer's third.
        const uint32_t high = field.big ? field.at + field.bytes - 2 : field.at + 1;
        const uint32_t bank = bankAt ? *bankAt : field.big ? field.at + field.bytes - 3 : field.at + 2;
        ByteKeys(at, high, bank, key, n);
    }
    // The key is the bank and the page: one look in the table of mapped
    // pages, and a closer one where the pointer may be all zeros or ones.
    void Look(const uint8_t* at, uint8_t* ok, uint16_t* key, size_t n) const {
        KeyRun(at, ok, key, n);
        for (size_t i = 0; i < n; ++i) {
            const uint16_t k = key[i];
            const uint8_t page = static_cast<uint8_t>(k);
            ok[i] = mapped[static_cast<uint32_t>(k >> 8) << 8 | page] != kNoWindow;
            if ((page == 0 || page == 0xFF) && ok[i]) ok[i] = Maybe(at + i);
        }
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
        if (field.bytes != 4) {
            for (size_t i = 0; i < n; ++i) out[i] = Maybe(at + i);
            return;
        }
        // A whole word at once, in the pointer's order.
        const uint16_t* blocks = plan->busBlocks.data();
        const uint8_t* p = at + field.at;
        for (size_t i = 0; i < n; ++i) {
            uint32_t raw;
            std::memcpy(&raw, p + i, 4);
            if (field.big == kLittleHost) raw = __builtin_bswap32(raw);
            out[i] = (raw >> 16 & 0xFF) < blocks[raw >> 24];
        }
    }
    uint16_t Key(const uint8_t* entry) const { return static_cast<uint16_t>(field.Read(entry) >> 4); }
    void KeyRun(const uint8_t* at, const uint8_t* ok, uint16_t* key, size_t n) const {
        for (size_t i = 0; i < n; ++i) key[i] = ok[i] ? Key(at + i) : 0;
    }
    void Look(const uint8_t* at, uint8_t* ok, uint16_t* key, size_t n) const {
        MaybeRun(at, ok, n);
        KeyRun(at, ok, key, n);
    }
};

// A pointer less strip plus base (shift) is the file offset.
struct PlainDecoder {
    PointerField field;
    uint64_t size;
    uint32_t allOnes;
    int64_t shift = 0;
    int64_t Pointer(uint32_t p, uint8_t& window) const {
        window = 0;
        const int64_t t = int64_t{p} + shift;
        const bool ok = (p != 0) & (p != allOnes) & (t >= 0) & (static_cast<uint64_t>(t) < size);
        return ok ? t : kNone;
    }
    int64_t operator()(const uint8_t* entry, uint8_t& window) const {
        return Pointer(field.Read(entry), window);
    }
    bool Maybe(const uint8_t* entry) const {
        uint8_t unused;
        return Pointer(field.Read(entry), unused) != kNone;
    }
    void MaybeRun(const uint8_t* at, uint8_t* out, size_t n) const {
        size_t i = 0;
        // Pages below the end of the file; the last may be partly past it,
        // which a closer look settles.
        if (field.bytes == 2 && shift == 0) {
            const auto pages = static_cast<uint32_t>(std::min<uint64_t>(256, (size + 0xFF) >> 8));
            Maybe16(field, 0, pages, at, out, n, i);
        }
        for (; i < n; ++i) out[i] = Maybe(at + i);
    }
    uint16_t Key(const uint8_t* entry) const {
        const uint32_t p = field.Read(entry);
        return static_cast<uint16_t>(field.bytes == 2 ? p : p >> 4);
    }
    void KeyRun(const uint8_t* at, const uint8_t* ok, uint16_t* key, size_t n) const {
        if (field.bytes == 2) {
            ByteKeys(at, field.at + (field.big ? 1 : 0), field.at + (field.big ? 0 : 1), key, n);
            return;
        }
        for (size_t i = 0; i < n; ++i) key[i] = ok[i] ? Key(at + i) : 0;
    }
    void Look(const uint8_t* at, uint8_t* ok, uint16_t* key, size_t n) const {
        MaybeRun(at, ok, n);
        KeyRun(at, ok, key, n);
    }
};

// The decoders that take a pointer put together from a split table's two
// bytes (16 bits, in a bank of the table's own or none).
template <typename D>
concept SplitDecoder = requires(const D& d, uint8_t& w) { d.Pointer(0u, w); };

}  // namespace tc::scan
