#pragma once
// Game files for the table scan, built here: random bytes with one table
// planted in them, and a small NES game built like a real one (code, a
// jump table into the code, a table of text pointers, a music table whose
// songs hold song-like data, a terminator).
#include <cstdint>
#include <string>
#include <vector>

#include "noise_bytes.h"

namespace tc::test {

inline void Put16(std::string& bytes, size_t at, uint32_t v, bool big) {
    bytes[at + (big ? 1 : 0)] = static_cast<char>(v & 0xFF);
    bytes[at + (big ? 0 : 1)] = static_cast<char>(v >> 8 & 0xFF);
}

// Song starts from first: count of them, rising, 0x90 to 0x3F0 bytes apart,
// different each time.
inline std::vector<uint32_t> SongStarts(uint32_t first, uint32_t count, uint32_t seed) {
    std::vector<uint32_t> starts;
    uint32_t x = seed | 1, at = first;
    for (uint32_t k = 0; k < count; ++k) {
        starts.push_back(at);
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        at += 0x90 + x % 0x360;
    }
    return starts;
}

// The small NES game: an iNES header, 32 KB of program seen at 8000-FFFF
// (--map nes:0,8000), no character data.
struct NesGame {
    std::string bytes;
    uint64_t musicTable = 0;              // file offsets
    uint32_t songs = 0;
    std::vector<uint64_t> songStarts;
    uint64_t jumpTable = 0, textTable = 0;
    uint32_t jumps = 0, texts = 0;
};

inline NesGame MakeNesGame() {
    constexpr uint32_t kHeader = 16, kPrg = 0x8000, kBase = 0x8000;
    NesGame g;
    std::string prg(kPrg, '\0');
    uint32_t x = 0xC0DE;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    auto addr = [&](uint32_t prgOffset) { return kBase + prgOffset; };

    // Code: routines of 6502-like instructions, each ended by RTS; their
    // absolute operands reach RAM, the picture and sound registers, other
    // routines and the data.
    std::vector<uint32_t> routines;
    uint32_t at = 0;
    auto op = [&](std::initializer_list<uint32_t> b) {
        for (uint32_t v : b) prg[at++] = static_cast<char>(v);
    };
    while (at < 0x3F00) {
        routines.push_back(at);
        const uint32_t length = 8 + next() % 40;
        const uint32_t end = at + length;
        while (at < end) {
            const uint32_t r = next();
            const uint32_t target = routines[r % routines.size()];
            switch (r >> 8 & 7) {
                case 0: op({0xA9, r >> 16 & 0xFF}); break;                       // LDA #
                case 1: op({0x8D, r >> 16 & 0xFF, 0x02 + (r >> 24 & 3)}); break;  // STA RAM
                case 2: op({0x8D, r >> 16 & 7, 0x20}); break;                    // STA picture
                case 3: op({0x20, addr(target) & 0xFF, addr(target) >> 8}); break;  // JSR
                case 4: op({0xB9, r >> 16 & 0xFF, 0xC0 + (r >> 24 & 0x1F)}); break;  // LDA abs,Y
                case 5: op({0xD0, r >> 16 & 0x1F}); break;                       // BNE
                case 6: op({0xE8}); break;                                       // INX
                default: op({0x85, r >> 16 & 0xFF}); break;                      // STA zp
            }
        }
        op({0x60});  // RTS
    }
    while (at < 0x4000) op({0xEA});  // NOP

    // A jump table: handlers in the order a game's state numbers have them,
    // not their order in the code.
    g.jumps = 12;
    for (uint32_t k = 0; k < g.jumps; ++k) {
        const uint32_t target = routines[(k * 211 + 17) % routines.size()];
        Put16(prg, 0x4000 + 2 * k, addr(target), false);
    }
    g.jumpTable = kHeader + 0x4000;
    at = 0x4000 + 2 * g.jumps;
    op({0x60});

    // Texts and their pointers: words of 6 to 30 letters, each ended by 00.
    g.texts = 40;
    uint32_t text = 0x4900;
    for (uint32_t k = 0; k < g.texts; ++k) {
        Put16(prg, 0x4800 + 2 * k, addr(text), false);
        const uint32_t length = 6 + next() % 25;
        for (uint32_t i = 0; i < length; ++i) prg[text++] = static_cast<char>('A' + next() % 26);
        prg[text++] = '\0';
    }
    g.textTable = kHeader + 0x4800;
    // Code again up to the music table.
    at = text;
    while (at < 0x6519) {
        const uint32_t r = next();
        op({0xA9, r >> 8 & 0xFF, 0x8D, 0x00 + (r >> 16 & 0x17), 0x40});  // LDA #, STA sound
    }
    while (at < 0x651E) op({0xEA});
    op({0x60});

    // The music table at file offset 652F: seven songs, a 0000 after it.
    g.songs = 7;
    g.musicTable = kHeader + at;
    const std::vector<uint32_t> starts = SongStarts(0x6600, g.songs, 0x50A6);
    for (uint32_t k = 0; k < g.songs; ++k)
        Put16(prg, g.musicTable - kHeader + 2 * k, addr(starts[k]), false);
    Put16(prg, g.musicTable - kHeader + 2 * g.songs, 0, false);
    // Songs: note and length pairs, now and then an instrument or a loop
    // command, ended by FF.
    for (uint32_t k = 0; k < g.songs; ++k) {
        g.songStarts.push_back(kHeader + starts[k]);
        const uint32_t end = k + 1 < g.songs ? starts[k + 1] : starts[k] + 0x300;
        for (uint32_t p = starts[k]; p + 1 < end; p += 2) {
            const uint32_t r = next();
            prg[p] = static_cast<char>(r % 7 == 0 ? 0xE0 + (r >> 8) % 8 : 0x24 + (r >> 8) % 0x30);
            prg[p + 1] = static_cast<char>(1 << (r >> 16) % 5);
        }
        prg[end - 1] = static_cast<char>(0xFF);
    }
    // The vectors at the end of the bank point into the code.
    Put16(prg, kPrg - 6, addr(routines[1]), false);
    Put16(prg, kPrg - 4, addr(routines[0]), false);
    Put16(prg, kPrg - 2, addr(routines[2]), false);

    g.bytes = std::string("NES\x1A\x02\x00", 6) + std::string(10, '\0') + prg;
    return g;
}

}  // namespace tc::test
