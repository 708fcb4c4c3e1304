/*
 * Builds, for one bank, a 256-entry map from a 16-bit pointer's high byte to the window that takes
 * that page and the file offset of its first byte, so a pointer lands at start[page] plus its low
 * byte. Each window's pointer range is covered in aligned blocks that are probed at both ends and
 * the middle, taken whole when linear and otherwise halved down to single pages. A page that maps
 * non-linearly but with any probe inside the file is marked kIrregular, to be resolved pointer by
 * pointer. A page claimed by an earlier window is left as is, and first and last track the lowest
 * and highest offsets probed. SameReading compares two maps.
 */
#include "rom/scan/page_map.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace tc::scan {

namespace {

// The pointers a round reads as inside a fixed bank.
void FixedWindow(const AddressMap& map, uint32_t header, uint32_t& low, uint32_t& high) {
    // The default is the whole 16-bit range; it narrows to the resolved low..high only for a
    // banked map with a bank set whose settings resolve.
    MapSettings s;
    std::string unused;
    low = 0;
    high = 0xFFFF;
    if (map.Banked() && map.bank && ResolveMap(map, nullptr, header, s, unused)) {
        low = s.low;
        high = s.high;
    }
}

}  // namespace

Window WindowIn(const AddressMap& window, uint32_t header, bool fixed, uint32_t bank) {
    Window win;
    win.map = window;
    win.header = header;
    win.bank = bank;
    // With fixed, the copy's bank becomes the given bank before its pointer range is resolved.
    if (fixed) {
        win.map.bank = bank;
        FixedWindow(win.map, header, win.low, win.high);
    }
    return win;
}

PageMap BuildPages(std::span<const AddressMap> windows, uint32_t header, bool fixed,
                   uint32_t bank, uint64_t size) {
    PageMap pm;
    std::fill(std::begin(pm.variant), std::end(pm.variant), kNoWindow);
    std::fill(std::begin(pm.start), std::end(pm.start), 0);
    for (size_t w = 0; w < windows.size(); ++w) {
        const Window win = WindowIn(windows[w], header, fixed, bank);
        auto seen = [&](const std::optional<uint64_t>& o) {
            if (!o) return;
            pm.first = std::min(pm.first, *o);
            pm.last = std::max(pm.last, *o);
        };
        // One page: both ends, and the middle to be sure of a page both
        // ends take.
        auto page = [&](uint32_t p) {
            if (pm.variant[p] != kNoWindow) return;
            const uint32_t lo = p << 8;
            const auto a = win.Locate(lo), b = win.Locate(lo | 0xFF);
            // The middle is probed only if an end lands somewhere. A page is linear when mid is a
            // + 0x80 and b is a + 0xFF: a at 0x8000 needs mid 0x8080 and b 0x80FF.
            const auto mid = a || b ? win.Locate(lo | 0x80) : std::nullopt;
            seen(a), seen(mid), seen(b);
            if (a && mid && b && *mid == *a + 0x80 && *b == *a + 0xFF) {
                if (*a < size) {
                    pm.variant[p] = static_cast<uint8_t>(w);
                    pm.start[p] = static_cast<uint32_t>(*a);
                }
            } else if ((a && *a < size) || (mid && *mid < size) || (b && *b < size)) {
                pm.variant[p] = kIrregular;
            }
        };
        // Blocks of pages: windows start and end on their lines, and a
        // window's offsets rise with its pointers, so a block whose two
        // ends land nowhere inside has nothing in it, and one whose ends
        // and middle lie in line is taken whole; any other is halved.
        auto block = [&](auto& self, uint32_t first, uint32_t pages) -> void {
            if (pages == 1) return page(first);
            const uint32_t lo = first << 8, hi = lo + pages * 0x100 - 1, half = lo + pages * 0x80;
            const auto a = win.Locate(lo), b = win.Locate(hi);
            // Skipping a whole block here relies on windows being aligned and rising, as the
            // comment above says.
            if ((!a || *a >= size) && (!b || *b >= size)) return;
            // The ends must differ by exactly the pointer span, with the end inside the file; then
            // page p gets a + (p - first) * 256. Block sizes are powers of two, so the halves are
            // exact.
            if (a && b && *b == *a + (hi - lo) && *b < size) {
                const auto mid = win.Locate(half);
                if (mid && *mid == *a + (half - lo)) {
                    seen(a), seen(b);
                    for (uint32_t p = first; p < first + pages; ++p) {
                        if (pm.variant[p] != kNoWindow) continue;
                        pm.variant[p] = static_cast<uint8_t>(w);
                        pm.start[p] = static_cast<uint32_t>(*a + uint64_t{p - first} * 0x100);
                    }
                    return;
                }
            }
            self(self, first, pages / 2);
            self(self, first + pages / 2, pages / 2);
        };
        const AddressMap& m = windows[w];
        // For an Nes map the block is halved until the window and size are multiples of it: both
        // being multiples of 8 KB but not 16 KB gives 32 pages.
        uint32_t blockPages = 0x40;  // 16 KB
        if (m.kind == MapKind::Nes)
            while (blockPages > 1 && ((m.window | m.size) & (blockPages * 0x100 - 1)))
                blockPages /= 2;
        const uint32_t lowPage = win.low >> 8, highPage = win.high >> 8;
        // Pages off a block boundary, or in a partial block at the top of the range, are done one
        // at a time.
        for (uint32_t p = lowPage; p <= highPage;) {
            if (p % blockPages == 0 && p + blockPages - 1 <= highPage) {
                block(block, p, blockPages);
                p += blockPages;
            } else {
                page(p++);
            }
        }
    }
    return pm;
}

// Only start offsets are compared, not window indices. A page mapped in just one map, or
// kIrregular in either, fails, since its start says nothing.
bool SameReading(const PageMap& a, const PageMap& b) {
    for (uint32_t page = 0; page < 256; ++page) {
        const bool inA = a.variant[page] != kNoWindow, inB = b.variant[page] != kNoWindow;
        if (inA != inB || a.variant[page] == kIrregular || b.variant[page] == kIrregular) {
            if (inA || inB) return false;
            continue;
        }
        if (inA && a.start[page] != b.start[page]) return false;
    }
    return true;
}

}  // namespace tc::scan
