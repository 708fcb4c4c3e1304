#pragma once
// IPS patches: "PATCH", records of a 24-bit offset and up to 0xFFFF bytes
// (or a run of one byte repeated, RLE), "EOF". Written so that every
// patcher reads them alike; read with every length checked, so that no
// patch makes the reader step outside it or outside the file it builds.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tc {

// Offsets are 24 bits: no file past 16 MiB can be patched whole.
inline constexpr uint64_t kIpsMaxFile = uint64_t{1} << 24;

// The patch that turns source into target. Refused (false, why in one
// line) when either is past 16 MiB, or when target is shorter than source:
// an IPS patch can only say so with an extension that some patchers
// refuse and others ignore, which gives two different files from one
// patch; a BPS patch says it plainly.
//
// Records start nowhere near 0x454F46, which reads as "EOF": a record
// that would start there starts a byte earlier. A run of one byte becomes
// an RLE record (8 bytes) when that makes the patch smaller: a run of 4
// or more that is a change by itself (instead of a 5-byte record header
// and the bytes), 9 or more at either end of a change (it saves the
// bytes, and the rest needs a header of its own), 14 or more inside one
// (the rest on both sides then needs a header).
bool MakeIps(std::span<const uint8_t> source, std::span<const uint8_t> target,
             std::vector<uint8_t>& patch, std::string& why);

// Applies an IPS patch to source. Records past the end grow the file (the
// gap between with zeros); three bytes after "EOF" give the size the
// file is cut to, as some patchers write them. False with why in one
// line, target empty: no "PATCH", a record cut short, an RLE record of no
// bytes, no "EOF", anything else after it, a cut that would lengthen the
// file, or a result larger than maxTarget bytes.
bool ApplyIps(std::span<const uint8_t> source, std::span<const uint8_t> patch,
              std::vector<uint8_t>& target, std::string& why,
              uint64_t maxTarget = uint64_t{1} << 30);

}  // namespace tc
