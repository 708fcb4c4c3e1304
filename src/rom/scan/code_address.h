#pragma once
// Where the code sees a byte of the file: the addresses a map gives a file
// offset, as the console's CPU names them (a 16-bit address in a bank's
// window, a SNES long address, a bus address; plain offsets less base
// plus strip), so that the code that reads a table can be looked for.
// The inverse of the scan's decoders, and as they read a table: in the
// bank the table lies in, or the map's own.
#include <cstdint>
#include <vector>

#include "rom/scan/code_reference.h"
#include "rom/scan/scan_plan.h"

namespace tc::scan {

// The addresses of the byte at file offset at for a pass's map: for a
// table read in one bank, through the window the pass found its run in;
// else every window that can show it. Empty where none does.
std::vector<uint32_t> CodeAddresses(const Pass& p, uint8_t window, uint64_t at);

// The code space of a pass's map: its CPU, its header.
CodeSpace SpaceOfPlan(const MapPlan& plan);

}  // namespace tc::scan
