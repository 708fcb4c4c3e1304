#pragma once
// Where 16-bit pointers land in the file, a page of 256 pointers at a
// time: for one bank of a map, the file offset of each page's first
// pointer and the window that takes it. Made once a bank before the scan
// walks, read at every position of the file: a page the map takes whole
// costs one addition; a page it takes only in part (kIrregular) is looked
// up pointer by pointer through the map itself, so both give what
// LocatePointer gives.
#include <cstdint>
#include <optional>
#include <span>

#include "rom/address_map.h"

namespace tc::scan {

constexpr uint8_t kNoWindow = 0xFF, kIrregular = 0xFE;

// Where the 256 pages of 16-bit pointers land for one bank: the page's
// first pointer at start[page] (offsets inside the file fit 32 bits)
// through window variant[page]. A page the map does not take whole
// (kIrregular) is looked up pointer by pointer.
struct PageMap {
    uint32_t start[256];  // file offset of the page's first pointer
    uint8_t variant[256];
    uint64_t first = UINT64_MAX, last = 0;  // the file offsets reached
};

// One window of a map in one bank (fixed: the map's own bank, as a round
// reads it), with the pointers it takes.
struct Window {
    AddressMap map;
    uint32_t low = 0, high = 0xFFFF;
    uint32_t header = 0;
    uint32_t bank = 0;
    std::optional<uint64_t> Locate(uint32_t pointer) const {
        if (pointer < low || pointer > high) return std::nullopt;
        return LocatePointer(map, header, bank, pointer);
    }
};

Window WindowIn(const AddressMap& window, uint32_t header, bool fixed, uint32_t bank);

// The page map of a bank read through windows (their variants, in order);
// pages that land wholly past the end of the file are no part of it.
PageMap BuildPages(std::span<const AddressMap> windows, uint32_t header, bool fixed,
                   uint32_t bank, uint64_t size);

// Whether two banks put every pointer in the same place.
bool SameReading(const PageMap& a, const PageMap& b);

}  // namespace tc::scan
