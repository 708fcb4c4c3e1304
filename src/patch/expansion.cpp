/*
 * Checks whether a game file may grow to a new data size and does the growing. SizeFields is the
 * single step that validates the request for the map kind and plans the header edits, as (file
 * offset, byte) pairs. CanExpand runs it and throws the plan away, so both entry points refuse the
 * same requests. ExpandFile runs it and only then resizes the vector and writes the pairs. Size
 * and GameBoyLargest only supply message text and limits.
 */
#include "patch/expansion.h"

#include <bit>

#include "patch/console_header.h"
#include "text/numbers.h"

namespace tc {

namespace {

// 0x8000 gives "32 KB", 0x400000 gives "4 MB" and 1000 gives "1000 bytes".
std::string Size(uint64_t bytes) {
    if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MB";
    if (bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KB";
    return std::to_string(bytes) + " bytes";
}

// The largest ROM a Game Boy cartridge type takes, or 0 when unknown.
uint64_t GameBoyLargest(uint8_t type) {
    // The type is the cartridge byte at 0147. Any type not listed returns 0, which SizeFields
    // refuses.
    constexpr uint64_t kb = 1024, mb = 1024 * 1024;
    switch (type) {
        case 0x00: case 0x08: case 0x09: return 32 * kb;          // no controller
        case 0x01: case 0x02: case 0x03: return 2 * mb;           // MBC1
        case 0x05: case 0x06: return 256 * kb;                    // MBC2
        case 0x0F: case 0x10: case 0x11: case 0x12: case 0x13: return 2 * mb;  // MBC3
        case 0x19: case 0x1A: case 0x1B: case 0x1C: case 0x1D: case 0x1E: return 8 * mb;  // MBC5
        case 0x20: return 1 * mb;                                 // MBC6
        case 0x22: return 2 * mb;                                 // MBC7
        case 0xFC: return 1 * mb;                                 // Pocket Camera
        case 0xFE: return 2 * mb;                                 // HuC3
        case 0xFF: return 1 * mb;                                 // HuC1
        default: return 0;
    }
}

using Fields = std::vector<std::pair<uint64_t, uint8_t>>;

// The header bytes that say the new size, or false with why.
bool SizeFields(MapKind kind, uint32_t header, std::span<const uint8_t> file, uint64_t size,
                Fields& fields, std::string& why) {
    // Every check below reads offsets past the header, so this comes first.
    if (header > file.size()) {
        why = "the header of " + std::to_string(header) + " bytes is larger than the file";
        return false;
    }
    // old leaves out the copier header, like `size` does.
    const uint64_t old = file.size() - header;
    if (size <= old) {
        why = "the new size " + HexForPeople(size) + " is not larger than the game's " +
              HexForPeople(old) + " bytes";
        return false;
    }
    switch (kind) {
        case MapKind::LoRom:
        case MapKind::HiRom:
        case MapKind::ExHiRom: {
            const uint64_t bank = kind == MapKind::LoRom ? 0x8000 : 0x10000;
            const uint64_t most = kind == MapKind::ExHiRom ? 0x800000 : 0x400000;
            const std::string name(MapName(kind));
            if (size % bank != 0 || size > most) {
                why = name + " takes a whole number of " + Size(bank) + " banks up to " + Size(most) +
                      "; " + HexForPeople(size) + " is not one";
                return false;
            }
            const uint64_t at = SnesHeaderAt(kind, header);
            if (file.size() < at + 0x20) {
                why = "the file is too short to hold a " + name + " header at " + HexForPeople(at);
                return false;
            }
            // Worked: 3 MB is 3072 KB, bit_ceil gives 4096, bit_width 13, so power is 12 (1 KB <<
            // 12 = 4 MB). 32 KB gives 5. The field offset uses `at`, which already includes
            // header.
            const int power = std::bit_width(std::bit_ceil(size / 1024)) - 1;
            fields.push_back({at + 0x17, static_cast<uint8_t>(power)});
            // A copier header that counted the 8 KB blocks counts them still.
            if (header == 512 && (uint64_t{file[0]} | uint64_t{file[1]} << 8) == old / 8192) {
                // An old 1 MB stored as 128 (80 00) becomes 256 for 2 MB, written as 00 01.
                fields.push_back({0, static_cast<uint8_t>(size / 8192)});
                fields.push_back({1, static_cast<uint8_t>(size / 8192 >> 8)});
            }
            break;
        }
        case MapKind::GameBoy: {
            if (file.size() < header + 0x150) {
                why = "the file is too short to hold a Game Boy header";
                return false;
            }
            // The offset includes header, as do all field offsets.
            const uint8_t type = file[header + 0x147];
            const uint64_t most = GameBoyLargest(type);
            if (most == 0) {
                why = "cartridge type " + HexForPeople(type) +
                      " at 0x147 is not one whose largest ROM is known";
                return false;
            }
            // has_single_bit with the 0x8000 floor keeps the size to 32 KB << n.
            if (size < 0x8000 || !std::has_single_bit(size) || size > most) {
                why = "cartridge type " + HexForPeople(type) + " takes 32 KB, 64 KB, ... up to " +
                      Size(most) + "; " + HexForPeople(size) + " is not one of them";
                return false;
            }
            // 128 KB: size / 0x8000 = 4, bit_width 3, byte 2.
            fields.push_back({header + 0x148, static_cast<uint8_t>(std::bit_width(size / 0x8000) - 1)});
            break;
        }
        case MapKind::Gba:
            // The GBA case has only a cap and adds no fields.
            if (size > 0x2000000) {
                why = "the Game Boy Advance reaches 32 MB; " + HexForPeople(size) + " is more";
                return false;
            }
            break;
        case MapKind::Genesis: {
            if (size > 0x400000 || size % 2 != 0) {
                why = "the Mega Drive takes an even size up to 4 MB; " + HexForPeople(size) +
                      " is not one";
                return false;
            }
            // 0x1A8 is enough to hold 01A4-01A7, the four bytes written below.
            if (file.size() < header + 0x1A8) {
                why = "the file is too short to hold a Mega Drive header";
                return false;
            }
            // The end address is inclusive and big-endian: 0x300000 gives 0x2FFFFF, written as 00
            // 2F FF FF.
            const uint64_t end = size - 1;
            for (int i = 0; i < 4; ++i)
                fields.push_back({header + 0x1A4 + i, static_cast<uint8_t>(end >> (8 * (3 - i)))});
            break;
        }
        case MapKind::Nes: {
            std::string mapper = "the cartridge's mapper";
            // The iNES signature is checked before bytes 6 and 7 are read. The mapper number joins
            // the high nibble of byte 6 with the high nibble of byte 7.
            if (file.size() >= 16 && file[0] == 'N' && file[1] == 'E' && file[2] == 'S' && file[3] == 0x1A)
                mapper = "its mapper (iNES mapper " + std::to_string((file[6] >> 4) | (file[7] & 0xF0)) + ")";
            // NES returns false in every case, and only the message differs.
            why = "a NES file grows only as " + mapper +
                  " allows; expand it with a tool for that mapper";
            return false;
        }
    }
    return true;
}

}  // namespace

bool CanExpand(MapKind kind, uint32_t header, std::span<const uint8_t> file, uint64_t size,
               std::string& why) {
    Fields fields;
    // The planned fields are discarded, so the only result is whether the same checks as
    // ExpandFile pass.
    return SizeFields(kind, header, file, size, fields, why);
}

bool ExpandFile(MapKind kind, uint32_t header, std::vector<uint8_t>& file, uint64_t size,
                uint8_t fill, std::string& why, std::vector<uint64_t>* written) {
    Fields fields;
    // Every check comes before the resize, so a refusal leaves the file as it was.
    if (!SizeFields(kind, header, file, size, fields, why)) return false;
    // The new length is header plus data size. Old bytes stay, and only the added ones take
    // `fill`.
    file.resize(header + size, fill);
    // Each planned offset lies inside the old file's header region, so the writes land after the
    // resize. `written` gets the offsets in the order they were planned.
    for (const auto& [at, value] : fields) {
        file[at] = value;
        if (written) written->push_back(at);
    }
    return true;
}

}  // namespace tc
