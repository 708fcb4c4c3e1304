#pragma once
// BPS patches as published: "BPS1", the source, target and metadata sizes
// as variable-length numbers, the actions (SourceRead, TargetRead,
// SourceCopy and TargetCopy, the copies at offsets relative to where the
// last one ended), then the CRC32 of the source, the target and the patch
// before it, each little-endian. Read with every number and length
// checked, so that no patch makes the reader step outside it, the source
// or the file it builds.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "rom/table_reader.h"

namespace tc {

// The patch that turns source into target: unchanged bytes as SourceRead,
// changed ones as TargetRead, but a run of one byte as a TargetCopy of the
// byte before it, and bytes found in the source (in `hints`, the places
// where changed bytes may come from, such as the songs that were
// replaced, and under each change itself) as SourceCopy. So the patch is
// the changed bytes and a few bytes for each change, plus 31 at most.
std::vector<uint8_t> MakeBps(std::span<const uint8_t> source, std::span<const uint8_t> target,
                             const std::vector<ByteRun>& hints = {});

// Applies a BPS patch to source: the patch's own CRC32 first, then that
// source has the size and CRC32 the patch was made for, then the actions,
// then the result's size and CRC32. False with why in one line, target
// empty, at the first that fails, or for a number that overflows, an
// action outside the source, the patch or the target, or a target larger
// than maxTarget bytes.
bool ApplyBps(std::span<const uint8_t> source, std::span<const uint8_t> patch,
              std::vector<uint8_t>& target, std::string& why,
              uint64_t maxTarget = uint64_t{1} << 30);

// The CRC32 (zlib's) of bytes, in pieces of any size.
uint32_t Crc32(std::span<const uint8_t> bytes);

}  // namespace tc
