/*
 * Checks and repairs the checksums a console keeps in a game file's header, and lists the bytes
 * that belong to the console itself. ReadChecksums works out each field for the map kind, and
 * Field and Read record the value the file holds beside it. FixChecksums writes the computed
 * values back through Write, one field at a time. ConsoleRuns gives the header and vector regions
 * as runs of file offsets. Nothing is kept between calls: every function works only on the span it
 * is given.
 */
#include "patch/console_header.h"

#include <algorithm>
#include <bit>

namespace tc {

namespace {

// A plain sum of bytes[from, to); an empty range gives 0.
uint64_t Sum(std::span<const uint8_t> bytes, uint64_t from, uint64_t to) {
    uint64_t sum = 0;
    for (uint64_t i = from; i < to; ++i) sum += bytes[i];
    return sum;
}

// Reads width bytes at `at` as one value: bytes 12 34 give 0x1234 big-endian and 0x3412
// little-endian.
uint32_t Read(std::span<const uint8_t> file, uint64_t at, uint32_t width, bool bigEndian) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < width; ++i) {
        const uint32_t b = file[at + i];
        v |= bigEndian ? b << (8 * (width - 1 - i)) : b << (8 * i);
    }
    return v;
}

// The reverse of Read, so a field read again after Write is Right().
void Write(std::span<uint8_t> file, const ChecksumField& f) {
    for (uint32_t i = 0; i < f.width; ++i) {
        const uint32_t shift = 8 * (f.bigEndian ? f.width - 1 - i : i);
        file[f.at + i] = static_cast<uint8_t>(f.computed >> shift);
    }
}

// stored is read at the field's own offset, so `at` must already include any copier header.
ChecksumField Field(std::span<const uint8_t> file, std::string name, uint64_t at, uint32_t width,
                    bool bigEndian, uint32_t computed) {
    return {std::move(name), at, width, bigEndian, Read(file, at, width, bigEndian), computed};
}

// The SNES sum over rom[from, from + size) as the console sees it, the
// four bytes of the checksum fields at fields counted as FF FF 00 00.
uint64_t SnesSum(std::span<const uint8_t> rom, uint64_t fields, uint64_t from, uint64_t size) {
    auto plain = [&](uint64_t a, uint64_t b) {
        uint64_t sum = Sum(rom, a, b);
        // Only when all four field bytes lie inside [a, b) are they replaced: the complement at
        // +1C counts as FF FF and the checksum at +1E as 00 00, whatever they hold now.
        if (fields >= a && fields + 4 <= b)
            sum = sum - Sum(rom, fields, fields + 4) + 0xFF + 0xFF;
        return sum;
    };
    // Worked: size 0x300000 gives base 0x200000, rest 0x100000 and factor 0x200000 / 0x100000 = 2,
    // so the last megabyte counts twice, as mirrored up to 4 MB. Size 0 stops here because
    // has_single_bit(0) is false and it would recurse with size 0 again.
    if (size == 0 || std::has_single_bit(size)) return plain(from, from + size);
    const uint64_t base = std::bit_floor(size);
    const uint64_t rest = size - base;
    return plain(from, from + base) +
           SnesSum(rom, fields, from + base, rest) * (base / std::bit_ceil(rest));
}

}  // namespace

// LoROM, and any kind not named here, takes the 7FC0 default.
uint64_t SnesHeaderAt(MapKind kind, uint32_t header) {
    switch (kind) {
        case MapKind::HiRom: return header + 0xFFC0ull;
        case MapKind::ExHiRom: return header + 0x40FFC0ull;
        default: return header + 0x7FC0ull;
    }
}

std::vector<ChecksumField> ReadChecksums(MapKind kind, uint32_t header,
                                         std::span<const uint8_t> file) {
    std::vector<ChecksumField> fields;
    // A header past the end of the file gives no fields instead of a subspan out of range.
    if (header > file.size()) return fields;
    const std::span<const uint8_t> rom = file.subspan(header);
    switch (kind) {
        case MapKind::LoRom:
        case MapKind::HiRom:
        case MapKind::ExHiRom: {
            // `at` is relative to rom here, and header is added back for the fields' file offsets.
            const uint64_t at = SnesHeaderAt(kind, 0);
            if (rom.size() < at + 0x20) break;
            const uint32_t sum =
                static_cast<uint32_t>(SnesSum(rom, at + 0x1C, 0, rom.size()) & 0xFFFF);
            fields.push_back(Field(file, "SNES checksum", header + at + 0x1E, 2, false, sum));
            fields.push_back(
                Field(file, "SNES checksum complement", header + at + 0x1C, 2, false, sum ^ 0xFFFF));
            break;
        }
        case MapKind::GameBoy: {
            if (rom.size() < 0x150) break;
            uint32_t x = 0;
            // x wraps in 32 bits, and only its low byte is kept.
            for (uint64_t i = 0x134; i <= 0x14C; ++i) x = x - rom[i] - 1;
            fields.push_back(Field(file, "Game Boy header checksum", header + 0x14D, 1, true, x & 0xFF));
            // The whole sum includes the stored byte at 014D, so the global checksum depends on
            // the header checksum.
            const uint64_t sum = Sum(rom, 0, rom.size()) - rom[0x14E] - rom[0x14F];
            fields.push_back(Field(file, "Game Boy global checksum", header + 0x14E, 2, true,
                                   static_cast<uint32_t>(sum & 0xFFFF)));
            break;
        }
        case MapKind::Gba: {
            if (rom.size() < 0xC0) break;
            uint32_t x = 0;
            for (uint64_t i = 0xA0; i <= 0xBC; ++i) x -= rom[i];
            fields.push_back(
                Field(file, "GBA header complement", header + 0xBD, 1, true, (x - 0x19) & 0xFF));
            break;
        }
        case MapKind::Genesis: {
            if (rom.size() < 0x200) break;
            // The stored end address is inclusive, and +1 makes it an exclusive end. It is ignored
            // when it does not pass 0200 or lies beyond the file.
            const uint64_t stated = uint64_t{Read(rom, 0x1A4, 4, true)} + 1;
            const uint64_t end = stated > 0x200 && stated <= rom.size() ? stated : rom.size();
            uint64_t sum = 0;
            for (uint64_t i = 0x200; i < end; i += 2)
                sum += uint32_t{rom[i]} << 8 | (i + 1 < end ? rom[i + 1] : 0);
            fields.push_back(Field(file, "Mega Drive checksum", header + 0x18E, 2, true,
                                   static_cast<uint32_t>(sum & 0xFFFF)));
            break;
        }
        case MapKind::Nes: break;
    }
    return fields;
}

std::vector<ChecksumField> FixChecksums(MapKind kind, uint32_t header, std::span<uint8_t> file) {
    const std::vector<ChecksumField> before = ReadChecksums(kind, header, file);
    // One at a time: a later one may count an earlier one's bytes.
    for (size_t i = 0; i < before.size(); ++i) Write(file, ReadChecksums(kind, header, file)[i]);
    return before;
}

std::vector<ByteRun> ConsoleRuns(MapKind kind, uint32_t header, std::span<const uint8_t> file) {
    std::vector<ByteRun> runs;
    // The copier or iNES header is its own run from offset 0.
    if (header > 0) runs.push_back({0, header});
    switch (kind) {
        case MapKind::LoRom:
        case MapKind::HiRom:
        case MapKind::ExHiRom:
            // The extended header from -10, the vectors up to +3F.
            runs.push_back({SnesHeaderAt(kind, header) - 0x10, 0x50});
            break;
        case MapKind::GameBoy: runs.push_back({header, 0x150}); break;
        case MapKind::Gba: runs.push_back({header, 0xE0}); break;
        case MapKind::Genesis: runs.push_back({header, 0x200}); break;
        case MapKind::Nes: {
            uint64_t prgEnd = file.size();
            // file[4] is read as a count of 16 KB PRG banks. Header 16 with file[4] = 2 gives
            // prgEnd 0x8010 and the run 800A-800F. Without a usable count, the end of the file
            // stands for the end of PRG.
            if (header >= 16 && file.size() >= 16 && file[4] > 0)
                prgEnd = std::min<uint64_t>(file.size(), header + uint64_t{file[4]} * 0x4000);
            // A PRG end fewer than six bytes past the header gives no run.
            if (prgEnd >= header + 6) runs.push_back({prgEnd - 6, 6});
            break;
        }
    }
    return runs;
}

}  // namespace tc
