#include "console_games.h"

#include <algorithm>
#include <array>
#include <functional>
#include <stdexcept>

#include "text/numbers.h"

namespace tc::games {

namespace {

constexpr Console kConsoles[] = {Console::Nes,       Console::GameBoy, Console::SnesLoRom,
                                 Console::SnesHiRom, Console::Gba,     Console::Genesis};

class Rng {
public:
    explicit Rng(uint32_t seed) : x_(seed * 2654435761u ^ 0x5EED1234u) {
        if (x_ == 0) x_ = 1;
    }
    uint32_t Next() {
        x_ ^= x_ << 13;
        x_ ^= x_ >> 17;
        x_ ^= x_ << 5;
        return x_;
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
    // lo to hi, both included.
    uint32_t Between(uint32_t lo, uint32_t hi) { return lo + Below(hi - lo + 1); }

private:
    uint32_t x_;
};

// The file being built; every write is checked to lie inside.
struct Image {
    std::string b;
    Image(size_t size, uint8_t fill) : b(size, static_cast<char>(fill)) {}
    uint8_t At(uint64_t at) const { return static_cast<uint8_t>(b.at(at)); }
    void Put8(uint64_t at, uint32_t v) { b.at(at) = static_cast<char>(v & 0xFF); }
    void Le(uint64_t at, uint32_t v, uint32_t bytes) {
        for (uint32_t i = 0; i < bytes; ++i) Put8(at + i, v >> 8 * i);
    }
    void Be(uint64_t at, uint32_t v, uint32_t bytes) {
        for (uint32_t i = 0; i < bytes; ++i) Put8(at + i, v >> 8 * (bytes - 1 - i));
    }
    void Text(uint64_t at, std::string_view s) {
        for (size_t i = 0; i < s.size(); ++i) Put8(at + i, static_cast<uint8_t>(s[i]));
    }
    void Bytes(uint64_t at, std::string_view s) { Text(at, s); }
};

// Writes instructions from a place on, and says where each went.
struct Emitter {
    Image& img;
    uint64_t at;
    uint64_t Op(std::initializer_list<uint32_t> bytes) {
        const uint64_t here = at;
        for (uint32_t v : bytes) img.Put8(at++, v);
        return here;
    }
    // 16-bit words, big-endian (68000) or little-endian (Thumb).
    uint64_t Words(std::initializer_list<uint32_t> words, bool big) {
        const uint64_t here = at;
        for (uint32_t w : words) {
            if (big) img.Be(at, w, 2);
            else img.Le(at, w, 2);
            at += 2;
        }
        return here;
    }
};

// --- Data ------------------------------------------------------------------

// Song-like bytes: a header (channels, tempo), then notes and lengths with
// a command and its argument now and then, ended by the end command EF.
// Notes move by small steps, lengths come from a musician's set; no byte
// is 00 or FF, so no run of filler lies inside.
std::string SongBytes(Rng& rng, uint32_t size) {
    static constexpr uint8_t kLengths[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 96};
    size = std::max<uint32_t>(size, 6);
    std::string s;
    s += static_cast<char>(1 + rng.Below(4));
    s += static_cast<char>(0x60 + rng.Below(0x60));
    int note = 0x30;
    while (s.size() + 3 < size) {
        const uint32_t r = rng.Next();
        if (r % 9 == 0) {
            s += static_cast<char>(0xE0 + (r >> 8) % 15);
            s += static_cast<char>(1 + (r >> 12) % 0xFE);
            continue;
        }
        note = std::clamp(note + static_cast<int>((r >> 4) % 9) - 4, 0x0C, 0x5F);
        s += static_cast<char>(r % 13 == 0 ? 0x60 : note);
        s += static_cast<char>(kLengths[(r >> 16) % 12]);
    }
    while (s.size() + 1 < size) s += static_cast<char>(0x0C + rng.Below(0x54));
    s += static_cast<char>(0xEF);
    return s;
}

// Tile-like bytes: rows drawn from a few patterns, often repeated.
void Tiles(Image& img, uint64_t from, uint64_t to, Rng& rng) {
    uint8_t rows[8];
    for (uint64_t at = from; at < to; ++at) {
        if ((at - from) % 16 == 0)
            for (uint8_t& r : rows) r = static_cast<uint8_t>(rng.Next() >> 8 & (rng.Below(3) ? 0x7E : 0xFF));
        img.Put8(at, rows[rng.Below(8)]);
    }
}

// Bytes with no pattern, as compressed data has.
void Packed(Image& img, uint64_t from, uint64_t to, Rng& rng) {
    for (uint64_t at = from; at < to; ++at) img.Put8(at, rng.Next() >> 11);
}

// A pointer table's entry: the entry's file offset and its target's.
using PutEntry = std::function<void(uint64_t entry, uint64_t target)>;

struct Music {
    std::vector<uint64_t> songs, songEnds, patterns;
    uint64_t end = 0;  // one past the last song
};

// The song table (songs entries) at tableAt, the pattern table straight
// after it, the patterns after both (or at patternsAt), then the songs
// (at songsAt, or after the patterns).
Music WriteMusic(Image& img, Rng& rng, uint64_t tableAt, uint32_t songs, uint32_t patterns,
                 uint32_t entryBytes, const PutEntry& put, uint32_t songMin, uint32_t songMax,
                 std::optional<uint64_t> songsAt = std::nullopt) {
    Music m;
    uint64_t at = tableAt + uint64_t{songs + patterns} * entryBytes;
    for (uint32_t k = 0; k < patterns; ++k) {
        const std::string p = SongBytes(rng, rng.Between(0x18, 0x60));
        m.patterns.push_back(at);
        img.Bytes(at, p);
        at += p.size();
    }
    if (songsAt) at = *songsAt;
    for (uint32_t k = 0; k < songs; ++k) {
        const std::string s = SongBytes(rng, rng.Between(songMin, songMax));
        m.songs.push_back(at);
        img.Bytes(at, s);
        at += s.size();
        m.songEnds.push_back(at);
    }
    m.end = at;
    for (uint32_t k = 0; k < songs; ++k) put(tableAt + uint64_t{k} * entryBytes, m.songs[k]);
    for (uint32_t k = 0; k < patterns; ++k)
        put(tableAt + uint64_t{songs + k} * entryBytes, m.patterns[k]);
    return m;
}

// A table of count records of recordBytes each at at, the pointer field
// written by put (given the record's offset), the other bytes small
// settings; the data the records point at from dataAt on, rising.
std::vector<uint64_t> WriteRecords(Image& img, Rng& rng, uint64_t at, uint32_t count,
                                   uint32_t recordBytes, uint64_t dataAt, uint32_t dataMin,
                                   uint32_t dataMax, const PutEntry& put) {
    std::vector<uint64_t> targets;
    for (uint32_t k = 0; k < count; ++k) {
        const uint64_t record = at + uint64_t{k} * recordBytes;
        for (uint32_t i = 0; i < recordBytes; ++i) img.Put8(record + i, 1 + rng.Below(0x3F));
        const std::string data = SongBytes(rng, rng.Between(dataMin, dataMax));
        img.Bytes(dataAt, data);
        targets.push_back(dataAt);
        put(record, dataAt);
        dataAt += data.size();
    }
    return targets;
}

TableTruth Table(uint64_t offset, uint32_t address, uint32_t count, std::string entry,
                 std::string map, std::vector<uint64_t> starts) {
    TableTruth t;
    t.offset = offset;
    t.address = address;
    t.count = count;
    t.entry = std::move(entry);
    t.map = std::move(map);
    t.starts = std::move(starts);
    return t;
}

// --- Code of each CPU --------------------------------------------------------
// Routines of common instructions, each ended by a return, from at up to
// to; their operands name RAM, I/O and other code, never a table.

void Code6502(Image& img, Rng& rng, uint64_t from, uint64_t to, uint32_t base, uint64_t fileOf0) {
    Emitter e{img, from};
    std::vector<uint32_t> routines = {base + static_cast<uint32_t>(from - fileOf0)};
    while (e.at + 48 < to) {
        const uint64_t end = e.at + rng.Between(8, 40);
        while (e.at < end) {
            const uint32_t r = rng.Next();
            const uint32_t v = r >> 16 & 0x7F, ram = 0x0200 + (r >> 8 & 0x5FF);
            const uint32_t call = routines[(r >> 4) % routines.size()];
            switch (r % 12) {
                case 0: e.Op({0xA9, v}); break;                            // LDA #
                case 1: e.Op({0x8D, ram & 0xFF, ram >> 8}); break;         // STA abs
                case 2: e.Op({0x8D, v & 7, 0x20}); break;                  // STA PPU
                case 3: e.Op({0x20, call & 0xFF, call >> 8}); break;       // JSR
                case 4: e.Op({0xBD, ram & 0xFF, ram >> 8}); break;         // LDA abs,X (RAM)
                case 5: e.Op({0xD0, v & 0x1F}); break;                     // BNE
                case 6: e.Op({0xE8}); break;                               // INX
                case 7: e.Op({0x85, v}); break;                            // STA zp
                case 8: e.Op({0xA5, v}); break;                            // LDA zp
                case 9: e.Op({0x8D, v & 0x17, 0x40}); break;               // STA APU
                case 10: e.Op({0x18, 0x69, v}); break;                     // CLC, ADC #
                default: e.Op({0xA2, v}); break;                           // LDX #
            }
        }
        e.Op({0x60});  // RTS
        routines.push_back(base + static_cast<uint32_t>(e.at - fileOf0));
    }
    while (e.at < to) e.Op({0xEA});
}

void CodeSm83(Image& img, Rng& rng, uint64_t from, uint64_t to) {
    Emitter e{img, from};
    std::vector<uint32_t> routines = {static_cast<uint32_t>(from)};
    while (e.at + 48 < to) {
        const uint64_t end = e.at + rng.Between(8, 40);
        while (e.at < end) {
            const uint32_t r = rng.Next();
            const uint32_t v = r >> 16 & 0xFF, wram = 0xC000 + (r >> 8 & 0x1FFF);
            const uint32_t call = routines[(r >> 4) % routines.size()];
            switch (r % 12) {
                case 0: e.Op({0x3E, v}); break;                          // LD A,n
                case 1: e.Op({0xEA, wram & 0xFF, wram >> 8}); break;     // LD (nn),A
                case 2: e.Op({0xE0, 0x40 + (v & 0x0F)}); break;          // LDH (n),A
                case 3: e.Op({0xCD, call & 0xFF, call >> 8}); break;     // CALL
                case 4: e.Op({0x21, wram & 0xFF, wram >> 8}); break;     // LD HL,WRAM
                case 5: e.Op({0x20, v & 0x1F}); break;                   // JR NZ
                case 6: e.Op({0x2A}); break;                             // LD A,(HL+)
                case 7: e.Op({0x77}); break;                             // LD (HL),A
                case 8: e.Op({0xFA, wram & 0xFF, wram >> 8}); break;     // LD A,(nn)
                case 9: e.Op({0x11, 0x00, 0x80 + (v & 0x17)}); break;  // LD DE,VRAM
                case 10: e.Op({0xE6, v}); break;                         // AND n
                default: e.Op({0x05}); break;                            // DEC B
            }
        }
        e.Op({0xC9});  // RET
        if (e.at < 0x4000) routines.push_back(static_cast<uint32_t>(e.at));
    }
    while (e.at < to) e.Op({0x00});
}

void Code65816(Image& img, Rng& rng, uint64_t from, uint64_t to, uint32_t codeBank) {
    Emitter e{img, from};
    while (e.at + 48 < to) {
        const uint64_t end = e.at + rng.Between(8, 40);
        e.Op({0xC2, 0x30});  // REP #$30
        while (e.at < end) {
            const uint32_t r = rng.Next();
            const uint32_t v = r >> 16 & 0xFF, ram = r >> 8 & 0x1FFF;
            switch (r % 11) {
                case 0: e.Op({0xA9, v, 0x00}); break;                         // LDA #
                case 1: e.Op({0x8D, ram & 0xFF, ram >> 8}); break;            // STA abs
                case 2: e.Op({0x8F, ram & 0xFF, ram >> 8, 0x7E}); break;      // STA long
                case 3: e.Op({0x22, v, 0x80 + (v & 0x3F), codeBank}); break;  // JSL
                case 4: e.Op({0xBD, ram & 0xFF, ram >> 8}); break;            // LDA abs,X (RAM)
                case 5: e.Op({0xD0, v & 0x1F}); break;                        // BNE
                case 6: e.Op({0xE8}); break;                                  // INX
                case 7: e.Op({0x9C, 0x00 + (v & 0x3F), 0x21}); break;         // STZ PPU
                case 8: e.Op({0x48, 0x68}); break;                            // PHA, PLA
                case 9: e.Op({0xAA}); break;                                  // TAX
                default: e.Op({0xE2, 0x20, 0xA9, v, 0xC2, 0x20}); break;      // SEP, LDA #, REP
            }
        }
        e.Op({0x6B});  // RTL
    }
    while (e.at < to) e.Op({0xEA});
}

// Thumb routines, each with its literal pool of I/O and RAM addresses.
void CodeThumb(Image& img, Rng& rng, uint64_t from, uint64_t to) {
    Emitter e{img, from & ~uint64_t{3}};
    while (e.at + 64 < to) {
        const uint64_t start = e.at;
        const uint32_t r0 = rng.Next();
        e.Words({0xB5F0}, false);  // PUSH {r4-r7,lr}
        std::vector<uint64_t> loads;
        const uint64_t end = start + rng.Between(12, 48);
        while (e.at < end) {
            const uint32_t r = rng.Next();
            const uint32_t rd = r >> 8 & 7, rb = r >> 11 & 7, imm = r >> 16 & 0xFF;
            switch (r % 9) {
                case 0: e.Words({0x2000 | rd << 8 | imm}, false); break;            // MOVS
                case 1: e.Words({0x3000 | rd << 8 | (imm & 0x3F)}, false); break;   // ADDS
                case 2: e.Words({0x2800 | rd << 8 | imm}, false); break;            // CMP
                case 3: e.Words({0x6800 | (imm & 0x1F) << 6 | rb << 3 | rd}, false); break;  // LDR
                case 4: e.Words({0x6000 | (imm & 0x1F) << 6 | rb << 3 | rd}, false); break;  // STR
                case 5: e.Words({0x0000 | (imm & 0x1F) << 6 | rb << 3 | rd}, false); break;  // LSLS
                case 6: e.Words({0xD100 | (imm & 0x0F)}, false); break;             // BNE
                case 7: loads.push_back(e.Words({0x4800 | rd << 8}, false)); break;  // LDR =
                default: e.Words({0x1C00 | (imm & 7) << 6 | rb << 3 | rd}, false); break;  // ADDS #
            }
        }
        e.Words({0xBDF0}, false);  // POP {r4-r7,pc}
        if (e.at % 4) e.Words({0x46C0}, false);  // NOP
        // The pool: one word for each load.
        for (uint64_t q : loads) {
            const uint64_t pc = (q + 4) & ~uint64_t{3};
            const uint32_t imm = static_cast<uint32_t>((e.at - pc) / 4);
            img.Le(q, 0x4800 | (img.At(q + 1) & 7) << 8 | imm, 2);
            static constexpr uint32_t kRegions[] = {0x04000000, 0x03000000, 0x02000000, 0x05000000};
            img.Le(e.at, kRegions[(r0 >> 3) % 4] + (rng.Next() & 0x3FC), 4);
            e.at += 4;
        }
    }
    while (e.at + 1 < to) e.Words({0x46C0}, false);
}

void Code68000(Image& img, Rng& rng, uint64_t from, uint64_t to) {
    Emitter e{img, from};
    std::vector<uint32_t> routines = {static_cast<uint32_t>(from)};
    while (e.at + 64 < to) {
        const uint64_t end = e.at + rng.Between(12, 60);
        while (e.at < end) {
            const uint32_t r = rng.Next();
            const uint32_t d = r >> 8 & 7, s = r >> 11 & 7, imm = r >> 16 & 0xFF;
            const uint32_t call = routines[(r >> 4) % routines.size()];
            const uint32_t ram = 0xFF0000 + (r >> 6 & 0xFFFE);
            switch (r % 10) {
                case 0: e.Words({0x7000 | d << 9 | imm}, true); break;                 // MOVEQ
                case 1: e.Words({0x3000 | d << 9 | s}, true); break;                   // MOVE.W Ds,Dd
                case 2: e.Words({0xD040 | d << 9 | s}, true); break;                   // ADD.W
                case 3: e.Words({0x41F9 | d << 9, ram >> 16, ram & 0xFFFF}, true); break;  // LEA RAM
                case 4: e.Words({0x30C0 | s}, true); break;                            // MOVE.W Ds,(A0)+
                case 5: e.Words({0x4EB9, call >> 16, call & 0xFFFF}, true); break;     // JSR
                case 6: e.Words({0x6600 | (imm & 0x3E)}, true); break;                 // BNE.S
                case 7: e.Words({0x51C8 | s, 0xFFF0 | (imm & 0xE)}, true); break;      // DBF
                case 8: e.Words({0x33FC, imm << 8 | d, 0x00C0, 0x0004}, true); break;  // MOVE.W #,VDP
                default: e.Words({0x203C | d << 9, 0x4000 | imm, 0x0000}, true); break;   // MOVE.L #,Dd
            }
        }
        e.Words({0x4E75}, true);  // RTS
        routines.push_back(static_cast<uint32_t>(e.at));
    }
    while (e.at + 1 < to) e.Words({0x4E71}, true);  // NOP
}

// --- Consoles ----------------------------------------------------------------

ConsoleGame MakeNes(Rng& rng) {
    constexpr uint32_t kHeader = 16, kPrg = 0x8000, kChr = 0x2000;
    ConsoleGame g;
    GameTruth& t = g.truth;
    t.console = Console::Nes;
    t.fill = 0xFF;
    t.header = kHeader;
    Image img(kHeader + kPrg + kChr, t.fill);
    auto file = [](uint32_t prg) { return uint64_t{kHeader} + prg; };
    auto addr = [](uint64_t fileOffset) { return static_cast<uint32_t>(fileOffset - kHeader + 0x8000); };
    // iNES: two 16 KB program banks, one 8 KB of tiles, mapper 0.
    img.Bytes(0, std::string("NES\x1A\x02\x01\x01\x00", 8) + std::string(8, '\0'));

    const uint64_t songTable = file(0x651F);
    const uint32_t songs = 9, patterns = 12;
    const uint64_t patternTable = songTable + 2 * songs;
    const uint64_t records = file(0x2000);
    const uint32_t sfx = 8;

    // Code, with the sound routines among it.
    Code6502(img, rng, file(0), file(0x400), 0x8000, kHeader);
    Emitter e{img, file(0x400)};
    const uint32_t s = addr(songTable), p = addr(patternTable), r = addr(records);
    e.Op({0x0A, 0xA8});  // ASL A, TAY
    const uint64_t song0 = e.Op({0xB9, s & 0xFF, s >> 8});  // LDA songs,Y
    e.Op({0x85, 0xF0});
    const uint64_t song1 = e.Op({0xB9, (s + 1) & 0xFF, (s + 1) >> 8});  // LDA songs+1,Y
    e.Op({0x85, 0xF1, 0xA9, 0x00, 0x85, 0xF2, 0x60});
    const uint64_t pattern0 = e.Op({0xBD, p & 0xFF, p >> 8});  // LDA patterns,X
    e.Op({0x85, 0xF4});
    const uint64_t pattern1 = e.Op({0xBD, (p + 1) & 0xFF, (p + 1) >> 8});
    e.Op({0x85, 0xF5, 0x60});
    const uint64_t sfx0 = e.Op({0xA2, r & 0xFF, 0xA0, r >> 8});  // LDX #<sfx, LDY #>sfx
    e.Op({0x20, 0x00, 0x80, 0x60});                                // JSR, RTS
    Code6502(img, rng, e.at, file(0x2000), 0x8000, kHeader);

    // Sound effects: pointer, channel, priority.
    const auto sfxStarts = WriteRecords(img, rng, records, sfx, 4, records + 0x20, 0x10, 0x40,
                                        [&](uint64_t at, uint64_t target) { img.Le(at, addr(target), 2); });
    Code6502(img, rng, file(0x2800), file(0x5000), 0x8000, kHeader);
    for (uint64_t at = file(0x5000); at < file(0x6500); ++at) img.Put8(at, rng.Below(0x40));  // level data

    const Music m = WriteMusic(img, rng, songTable, songs, patterns, 2,
                               [&](uint64_t at, uint64_t target) { img.Le(at, addr(target), 2); }, 0x90, 0x1F0);
    if (m.end + 16 > file(0x7FFA)) throw std::logic_error("NES music does not fit");
    // Vectors: NMI and IRQ into the code, RESET at its start.
    img.Le(file(0x7FFA), 0x8010, 2);
    img.Le(file(0x7FFC), 0x8000, 2);
    img.Le(file(0x7FFE), 0x8020, 2);
    Tiles(img, file(kPrg), file(kPrg + kChr), rng);

    t.songs = Table(songTable, s, songs, "p16le", "nes:0,8000", m.songs);
    t.songs.readers = {{song0, s, "LDA abs,Y"}, {song1, s + 1, "LDA abs,Y"}};
    t.songEnds = m.songEnds;
    t.next = Table(patternTable, p, patterns, "p16le", "nes:0,8000", m.patterns);
    t.next.readers = {{pattern0, p, "LDA abs,X"}, {pattern1, p + 1, "LDA abs,X"}};
    t.records = Table(records, r, sfx, "p16le,x2", "nes:0,8000", sfxStarts);
    t.records.readers = {{sfx0, r, "LDX #lo, LDY #hi"}};
    g.bytes = std::move(img.b);
    return g;
}

// The logo every Game Boy header carries; the boot ROM compares it.
constexpr uint8_t kGameBoyLogo[48] = {
    0xCE, 0xED, 0x66, 0x66, 0xCC, 0x0D, 0x00, 0x0B, 0x03, 0x73, 0x00, 0x83, 0x00, 0x0C, 0x00, 0x0D,
    0x00, 0x08, 0x11, 0x1F, 0x88, 0x89, 0x00, 0x0E, 0xDC, 0xCC, 0x6E, 0xE6, 0xDD, 0xDD, 0xD9, 0x99,
    0xBB, 0xBB, 0x67, 0x63, 0x6E, 0x0E, 0xEC, 0xCC, 0xDD, 0xDC, 0x99, 0x9F, 0xBB, 0xB9, 0x33, 0x3E};

ConsoleGame MakeGameBoy(Rng& rng) {
    constexpr uint32_t kBank = 0x4000, kBanks = 8, kMusicBank = 5;
    ConsoleGame g;
    GameTruth& t = g.truth;
    t.console = Console::GameBoy;
    t.fill = 0xFF;
    Image img(kBank * kBanks, t.fill);
    auto file = [](uint32_t address) { return uint64_t{kMusicBank} * kBank + address - 0x4000; };
    auto addr = [](uint64_t fileOffset) { return static_cast<uint32_t>(fileOffset % kBank + 0x4000); };

    // Restarts return, interrupts jump to their handlers or return.
    for (uint32_t at = 0; at < 0x40; at += 8) img.Put8(at, 0xC9);
    img.Bytes(0x40, "\xC3\x00\x06");
    for (uint32_t at = 0x48; at <= 0x60; at += 8) img.Put8(at, 0xD9);
    // The header: entry, logo, title, MBC1 with 128 KB, checksums last.
    img.Bytes(0x100, std::string("\x00\xC3\x50\x01", 4));
    img.Bytes(0x104, std::string(reinterpret_cast<const char*>(kGameBoyLogo), 48));
    img.Bytes(0x134, std::string("TABLESCAN\0\0\0\0\0\0", 15));
    img.Put8(0x143, 0x80);  // works on both models
    img.Bytes(0x144, std::string("00\x00\x01\x02\x00\x01\x33\x00", 9));

    const uint64_t records = file(0x4000);
    const uint32_t instruments = 10;
    const uint64_t songTable = file(0x4A37);
    const uint32_t songs = 11, patterns = 15;
    const uint64_t patternTable = songTable + 2 * songs;
    const uint32_t s = addr(songTable), p = addr(patternTable), r = addr(records);

    CodeSm83(img, rng, 0x150, 0x800);
    Emitter e{img, 0x800};
    e.Op({0x3E, kMusicBank, 0xEA, 0x00, 0x20});  // LD A,bank; LD (2000),A
    const uint64_t song0 = e.Op({0x21, s & 0xFF, s >> 8});  // LD HL,songs
    e.Op({0x16, 0x00, 0xCB, 0x23, 0x19, 0x2A, 0x66, 0x6F, 0xC9});
    const uint64_t pattern0 = e.Op({0x11, p & 0xFF, p >> 8});  // LD DE,patterns
    e.Op({0x6F, 0x26, 0x00, 0x29, 0x19, 0x2A, 0x66, 0x6F, 0xC9});
    const uint64_t record0 = e.Op({0x01, r & 0xFF, r >> 8});  // LD BC,instruments
    e.Op({0x6F, 0x26, 0x00, 0x54, 0x5D, 0x29, 0x29, 0x19, 0x09, 0xC9});
    CodeSm83(img, rng, e.at, 0x3F00);
    for (uint32_t bank = 1; bank < kBanks; ++bank) {
        if (bank == kMusicBank) continue;
        const uint64_t at = uint64_t{bank} * kBank;
        if (bank % 2) Tiles(img, at, at + 0x3000, rng);
        else CodeSm83(img, rng, at, at + 0x2800);
    }

    // Instruments: pointer, volume, envelope, duty; their envelopes after.
    const auto envelopes = WriteRecords(img, rng, records, instruments, 5, records + 0x40, 0x10, 0x30,
                                        [&](uint64_t at, uint64_t target) { img.Le(at, addr(target), 2); });
    Packed(img, file(0x4240), file(0x4A00), rng);  // wave tables
    const Music m = WriteMusic(img, rng, songTable, songs, patterns, 2,
                               [&](uint64_t at, uint64_t target) { img.Le(at, addr(target), 2); }, 0x90, 0x300);
    if (m.end + 16 > file(0x8000)) throw std::logic_error("Game Boy music does not fit");

    uint32_t sum = 0;
    for (uint32_t at = 0x134; at <= 0x14C; ++at) sum = sum - img.At(at) - 1;
    img.Put8(0x14D, sum);
    uint32_t global = 0;
    for (size_t at = 0; at < img.b.size(); ++at)
        if (at != 0x14E && at != 0x14F) global += img.At(at);
    img.Be(0x14E, global, 2);

    const std::string map = "gb:" + std::to_string(kMusicBank);
    t.songs = Table(songTable, s, songs, "p16le", map, m.songs);
    t.songs.bank = kMusicBank;
    t.songs.readers = {{song0, s, "LD HL,nn"}};
    t.songEnds = m.songEnds;
    t.next = Table(patternTable, p, patterns, "p16le", map, m.patterns);
    t.next.bank = kMusicBank;
    t.next.readers = {{pattern0, p, "LD DE,nn"}};
    t.records = Table(records, r, instruments, "p16le,x3", map, envelopes);
    t.records.bank = kMusicBank;
    t.records.readers = {{record0, r, "LD BC,nn"}};
    g.bytes = std::move(img.b);
    return g;
}

// The SNES internal header at at: title, map byte, 256 KB of ROM, the
// checksum of every byte (complement and checksum count as FF FF 00 00),
// or zeros for both.
void SnesHeader(Image& img, uint64_t at, uint8_t mapByte, std::string_view title, bool zero) {
    std::string name(title);
    name.resize(21, ' ');
    img.Text(at, name);
    img.Bytes(at + 0x15, std::string{static_cast<char>(mapByte), 0x00, 0x08, 0x00, 0x01, 0x33, 0x00});
    img.Le(at + 0x1C, 0xFFFF, 2);
    img.Le(at + 0x1E, 0x0000, 2);
    uint32_t sum = 0;
    for (size_t k = 0; k < img.b.size(); ++k) sum += img.At(k);
    const uint32_t checksum = zero ? 0 : sum & 0xFFFF;
    img.Le(at + 0x1C, zero ? 0 : checksum ^ 0xFFFF, 2);
    img.Le(at + 0x1E, checksum, 2);
}

// Interrupt vectors (the last 32 bytes of the header's bank): NMI and IRQ
// at handler, RESET at reset.
void SnesVectors(Image& img, uint64_t headerAt, uint32_t handler, uint32_t reset) {
    for (uint64_t at = headerAt + 0x24; at < headerAt + 0x40; at += 2) img.Le(at, handler, 2);
    img.Le(headerAt + 0x3C, reset, 2);
}

ConsoleGame MakeSnesLoRom(Rng& rng, bool zero) {
    constexpr uint32_t kBank = 0x8000;
    ConsoleGame g;
    GameTruth& t = g.truth;
    t.console = Console::SnesLoRom;
    t.fill = 0x00;
    Image img(8 * kBank, t.fill);
    auto longOf = [](uint64_t fileOffset) {
        return static_cast<uint32_t>(fileOffset / kBank << 16 | (fileOffset % kBank + 0x8000));
    };

    const uint64_t songTable = 2 * kBank + 0x21C3, records = 2 * kBank + 0x1000;
    const uint32_t songs = 10, patterns = 14, samples = 8;
    const uint64_t patternTable = songTable + 3 * songs;
    const uint32_t s = longOf(songTable), p = longOf(patternTable), r = longOf(records);

    // Bank 0: start-up, the sound routines and other code.
    Emitter e{img, 0};
    e.Op({0x78, 0x18, 0xFB, 0xC2, 0x30, 0x5C, 0x00, 0x90, 0x00});  // SEI CLC XCE REP JML
    Code65816(img, rng, e.at, 0x1000, 0x00);
    e.at = 0x1000;
    e.Op({0xC2, 0x20});  // REP #$20
    // The code names the table through the FastROM mirror 80-FF.
    const uint32_t fast = s | 0x800000;
    const uint64_t song0 = e.Op({0xBF, fast & 0xFF, fast >> 8 & 0xFF, fast >> 16});  // LDA long,X
    e.Op({0x85, 0x00, 0xE2, 0x20});
    const uint64_t song1 = e.Op({0xBF, (fast + 2) & 0xFF, (fast + 2) >> 8 & 0xFF, fast >> 16});
    e.Op({0x85, 0x02, 0x6B});
    const uint64_t record0 = e.Op({0xBF, r & 0xFF, r >> 8 & 0xFF, r >> 16});  // LDA long,X
    e.Op({0x85, 0x04, 0x6B});
    Code65816(img, rng, e.at, 0x7000, 0x00);
    img.Put8(0x7000, 0x40);  // RTI, for the interrupts
    Tiles(img, kBank, 2 * kBank, rng);

    // Bank 2: a routine run with the data bank its own, the sample
    // records, the song and pattern tables and the patterns.
    e.at = 2 * kBank;
    e.Op({0x4B, 0xAB});  // PHK, PLB
    const uint64_t pattern0 = e.Op({0xBD, p & 0xFF, p >> 8 & 0xFF});  // LDA abs,X
    e.Op({0x85, 0x04});
    const uint64_t pattern1 = e.Op({0xBD, (p + 1) & 0xFF, (p + 1) >> 8 & 0xFF});
    e.Op({0x85, 0x05});
    const uint64_t pattern2 = e.Op({0xBD, (p + 2) & 0xFF, (p + 2) >> 8 & 0xFF});
    e.Op({0x85, 0x06, 0x6B});
    Code65816(img, rng, e.at, 2 * kBank + 0x0C00, 0x02);
    // Samples: bank, address, pitch; the samples in bank 5, in 9-byte blocks.
    const auto sampleStarts =
        WriteRecords(img, rng, records, samples, 4, 5 * kBank, 0x90, 0x480, [&](uint64_t at, uint64_t target) {
            img.Put8(at, target / kBank);
            img.Le(at + 1, longOf(target) & 0xFFFF, 2);
        });
    Packed(img, records + 0x40, songTable - 0x40, rng);
    const Music m = WriteMusic(
        img, rng, songTable, songs, patterns, 3, [&](uint64_t at, uint64_t target) { img.Le(at, longOf(target), 3); },
        0x90, 0x3F0, 3 * kBank);
    if (m.end + 16 > 4 * kBank) throw std::logic_error("LoROM songs do not fit bank 3");
    Packed(img, 4 * kBank, 4 * kBank + 0x6000, rng);  // the sound CPU's program, packed
    Tiles(img, 6 * kBank, 7 * kBank, rng);

    SnesVectors(img, 0x7FC0, 0xF000, 0x8000);
    SnesHeader(img, 0x7FC0, 0x20, "TABLE SCAN LOROM", zero);

    t.songs = Table(songTable, s, songs, "p24le", "lorom", m.songs);
    t.songs.readers = {{song0, fast, "LDA long,X"}, {song1, fast + 2, "LDA long,X"}};
    t.songEnds = m.songEnds;
    t.next = Table(patternTable, p, patterns, "p24le", "lorom", m.patterns);
    t.next.readers = {{pattern0, p & 0xFFFF, "LDA abs,X"},
                      {pattern1, (p + 1) & 0xFFFF, "LDA abs,X"},
                      {pattern2, (p + 2) & 0xFFFF, "LDA abs,X"}};
    t.records = Table(records, r, samples, "b8,p16le,x1", "lorom", sampleStarts);
    t.records.readers = {{record0, r, "LDA long,X"}};
    g.bytes = std::move(img.b);
    return g;
}

ConsoleGame MakeSnesHiRom(Rng& rng, bool zero) {
    constexpr uint32_t kBank = 0x10000;
    ConsoleGame g;
    GameTruth& t = g.truth;
    t.console = Console::SnesHiRom;
    t.fill = 0x00;
    Image img(4 * kBank, t.fill);
    auto longOf = [](uint64_t fileOffset) { return static_cast<uint32_t>(0xC00000 + fileOffset); };

    const uint64_t songTable = kBank + 0x3E51, records = kBank + 0x1000;
    const uint32_t songs = 12, patterns = 10, instruments = 9;
    const uint64_t patternTable = songTable + 2 * songs;
    const uint32_t s = longOf(songTable), p = longOf(patternTable), r = longOf(records);

    // Bank C0: tiles below, code above (seen at 00:8000 too).
    Tiles(img, 0, 0x7000, rng);
    Emitter e{img, 0x8000};
    e.Op({0x78, 0x18, 0xFB, 0xC2, 0x30, 0x5C, 0x00, 0x90, 0xC0});
    Code65816(img, rng, e.at, 0x9000, 0xC0);
    e.at = 0x9000;
    e.Op({0xC2, 0x20});
    const uint64_t song0 = e.Op({0xBF, s & 0xFF, s >> 8 & 0xFF, s >> 16});  // LDA long,X
    e.Op({0x85, 0x00, 0xE2, 0x20, 0x6B});
    const uint64_t record0 = e.Op({0xBF, r & 0xFF, r >> 8 & 0xFF, r >> 16});
    e.Op({0x85, 0x04, 0x6B});
    Code65816(img, rng, e.at, 0xF000, 0xC0);
    img.Put8(0xF000, 0x40);  // RTI

    // Bank C1: a routine with the data bank its own, instruments, tables.
    e.at = kBank;
    e.Op({0x4B, 0xAB});
    const uint64_t pattern0 = e.Op({0xBD, p & 0xFF, p >> 8 & 0xFF});  // LDA abs,X
    e.Op({0x85, 0x04});
    const uint64_t pattern1 = e.Op({0xBD, (p + 1) & 0xFF, (p + 1) >> 8 & 0xFF});
    e.Op({0x85, 0x05, 0x6B});
    Code65816(img, rng, e.at, kBank + 0x0C00, 0xC1);
    const auto instrumentStarts = WriteRecords(
        img, rng, records, instruments, 4, records + 0x40, 0x20, 0x60,
        [&](uint64_t at, uint64_t target) { img.Le(at, longOf(target) & 0xFFFF, 2); });
    Packed(img, kBank + 0x1600, songTable - 0x100, rng);
    const Music m = WriteMusic(img, rng, songTable, songs, patterns, 2,
                               [&](uint64_t at, uint64_t target) { img.Le(at, longOf(target) & 0xFFFF, 2); },
                               0x90, 0x3F0);
    if (m.end + 16 > 2 * kBank) throw std::logic_error("HiROM music does not fit bank C1");
    Tiles(img, 2 * kBank, 3 * kBank, rng);
    Code65816(img, rng, 3 * kBank, 3 * kBank + 0x4000, 0xC3);

    SnesVectors(img, 0xFFC0, 0xF000, 0x8000);
    SnesHeader(img, 0xFFC0, 0x21, "TABLE SCAN HIROM", zero);

    t.songs = Table(songTable, s, songs, "p16le", "hirom:C1", m.songs);
    t.songs.readers = {{song0, s, "LDA long,X"}};
    t.songEnds = m.songEnds;
    t.next = Table(patternTable, p, patterns, "p16le", "hirom:C1", m.patterns);
    t.next.readers = {{pattern0, p & 0xFFFF, "LDA abs,X"}, {pattern1, (p + 1) & 0xFFFF, "LDA abs,X"}};
    t.records = Table(records, r, instruments, "p16le,x2", "hirom:C1", instrumentStarts);
    t.records.readers = {{record0, r, "LDA long,X"}};
    g.bytes = std::move(img.b);
    return g;
}

ConsoleGame MakeGba(Rng& rng) {
    constexpr uint32_t kSize = 0x40000, kBus = 0x08000000;
    ConsoleGame g;
    GameTruth& t = g.truth;
    t.console = Console::Gba;
    t.fill = 0x00;
    Image img(kSize, t.fill);
    auto bus = [](uint64_t fileOffset) { return static_cast<uint32_t>(kBus + fileOffset); };

    const uint64_t records = 0x8000, songTable = 0x10400;
    const uint32_t songs = 12, patterns = 16, instruments = 12;
    const uint64_t patternTable = songTable + 4 * songs;

    // The header: a branch over it, the title and codes, the fixed byte
    // and the complement (the logo's bytes left blank).
    img.Le(0, 0xEA00002E, 4);
    img.Text(0xA0, "TABLESCAN");
    img.Text(0xAC, "ATSE01");
    img.Put8(0xB2, 0x96);
    uint32_t sum = 0;
    for (uint32_t at = 0xA0; at <= 0xBC; ++at) sum -= img.At(at);
    img.Put8(0xBD, sum - 0x19);
    // ARM start-up: into Thumb at 0200.
    img.Le(0xC0, 0xE59F0004, 4);  // LDR r0,[pc,#4]
    img.Le(0xC4, 0xE12FFF10, 4);  // BX r0
    img.Le(0xC8, 0xE1A00000, 4);  // NOP
    img.Le(0xCC, bus(0x200) | 1, 4);

    CodeThumb(img, rng, 0x200, 0x1000);
    // PlaySong (Thumb): the table from the pool, the song's pointer from it.
    Emitter e{img, 0x1000};
    e.Words({0xB500}, false);                    // PUSH {lr}
    const uint64_t song0 = e.Words({0x4903}, false);  // LDR r1,[pc,#0xC]
    e.Words({0x0080, 0x5808, 0x46C0, 0xBD00, 0x46C0, 0x46C0}, false);
    const uint64_t songPool = e.at;  // 0x1010
    img.Le(songPool, bus(songTable), 4);
    // ReadPattern (ARM).
    const uint64_t pattern0 = 0x1100;
    img.Le(0x1100, 0xE59F2008, 4);  // LDR r2,[pc,#8]
    img.Le(0x1104, 0xE7920100, 4);  // LDR r0,[r2,r0,LSL #2]
    img.Le(0x1108, 0xE12FFF1E, 4);  // BX lr
    img.Le(0x110C, 0xE1A00000, 4);
    img.Le(0x1110, bus(patternTable), 4);
    // ReadInstrument (Thumb).
    e.at = 0x1200;
    const uint64_t record0 = e.Words({0x4B01}, false);  // LDR r3,[pc,#4]
    e.Words({0x00C0, 0x58C0, 0x4770}, false);
    img.Le(0x1208, bus(records), 4);
    // LoadWaves (Thumb): the block after the songs.
    e.at = 0x1300;
    const uint64_t waves0 = e.Words({0x4C00}, false);  // LDR r4,[pc,#0]
    e.Words({0x4770}, false);
    CodeThumb(img, rng, 0x1400, 0x4000);
    Tiles(img, 0x4000, 0x8000, rng);

    // Instruments: pointer, then volume, pan, attack and release.
    const auto instrumentStarts =
        WriteRecords(img, rng, records, instruments, 8, records + 0x80, 0x40, 0x200,
                     [&](uint64_t at, uint64_t target) { img.Le(at, bus(target), 4); });
    Tiles(img, 0xA000, 0x10000, rng);
    const Music m = WriteMusic(img, rng, songTable, songs, patterns, 4,
                               [&](uint64_t at, uint64_t target) { img.Le(at, bus(target), 4); }, 0x100, 0x600);
    // Right after the last song: the wave block LoadWaves reads.
    const uint64_t waves = m.end;
    for (uint64_t at = waves; at < waves + 0x800; ++at) img.Put8(at, 0x80 + rng.Between(0, 0x7E) - 0x3F);
    img.Le(0x1304, bus(waves), 4);

    t.songs = Table(songTable, bus(songTable), songs, "p32le", "gba", m.songs);
    t.songs.readers = {{song0, bus(songTable), "LDR r1,[pc,#0xC]"}};
    t.songEnds = m.songEnds;
    t.next = Table(patternTable, bus(patternTable), patterns, "p32le", "gba", m.patterns);
    t.next.readers = {{pattern0, bus(patternTable), "LDR r2,[pc,#0x8]"}};
    t.records = Table(records, bus(records), instruments, "p32le,x4", "gba", instrumentStarts);
    t.records.readers = {{record0, bus(records), "LDR r3,[pc,#0x4]"}};
    t.blockAfterSongs = {{waves0, bus(waves), "LDR r4,[pc,#0x0]"}};
    g.bytes = std::move(img.b);
    return g;
}

ConsoleGame MakeGenesis(Rng& rng) {
    constexpr uint32_t kSize = 0x40000;
    ConsoleGame g;
    GameTruth& t = g.truth;
    t.console = Console::Genesis;
    t.fill = 0xFF;
    Image img(kSize, t.fill);

    const uint64_t records = 0x8000, songTable = 0x10400;
    const uint32_t songs = 11, patterns = 13, instruments = 9;
    const uint64_t patternTable = songTable + 4 * songs;
    const uint32_t s = static_cast<uint32_t>(songTable), p = static_cast<uint32_t>(patternTable),
                   r = static_cast<uint32_t>(records);

    // Vectors: the stack, the start, every exception to one RTE.
    img.Be(0, 0x00FFFE00, 4);
    img.Be(4, 0x00000200, 4);
    for (uint32_t at = 8; at < 0x100; at += 4) img.Be(at, 0x00000300, 4);
    img.Text(0x100, "SEGA MEGA DRIVE (C)TCAL 2024.JAN");
    std::string name = "TABLE SCAN TEST";
    name.resize(48, ' ');
    img.Text(0x120, name);
    img.Text(0x150, name);
    img.Text(0x180, "GM 00000000-00");
    img.Text(0x190, std::string("J") + std::string(15, ' '));
    img.Be(0x1A0, 0, 4);
    img.Be(0x1A4, kSize - 1, 4);
    img.Be(0x1A8, 0x00FF0000, 4);
    img.Be(0x1AC, 0x00FFFFFF, 4);
    img.Text(0x1B0, std::string(64, ' '));
    img.Text(0x1F0, "JUE" + std::string(13, ' '));

    Code68000(img, rng, 0x200, 0x300);
    img.Be(0x300, 0x4E73, 2);  // RTE
    Code68000(img, rng, 0x302, 0x1000);
    Emitter e{img, 0x1000};
    const uint64_t song0 = e.Words({0x41F9, s >> 16, s & 0xFFFF}, true);  // LEA songs,A0
    e.Words({0xD040, 0xD040, 0x2270, 0x0000, 0x4E75}, true);
    e.at = 0x1100;
    const uint64_t pattern0 = e.Words({0x247C, p >> 16, p & 0xFFFF}, true);  // MOVEA.L #patterns,A2
    e.Words({0xE548, 0x2072, 0x0000, 0x4E75}, true);
    e.at = 0x1200;
    const uint64_t record0 = e.Words({0x47F9, r >> 16, r & 0xFFFF}, true);  // LEA instruments,A3
    e.Words({0xE748, 0x2073, 0x0000, 0x4E75}, true);
    Code68000(img, rng, 0x1300, 0x8000);

    // Instruments: pointer, then four settings; the voices after them.
    const auto instrumentStarts =
        WriteRecords(img, rng, records, instruments, 8, records + 0x60, 0x20, 0x80,
                     [&](uint64_t at, uint64_t target) { img.Be(at, static_cast<uint32_t>(target), 4); });
    Tiles(img, 0xA000, 0x10000, rng);
    const Music m = WriteMusic(img, rng, songTable, songs, patterns, 4,
                               [&](uint64_t at, uint64_t target) { img.Be(at, static_cast<uint32_t>(target), 4); },
                               0x100, 0x600);
    Tiles(img, 0x20000, 0x30000, rng);

    uint32_t sum = 0;
    for (uint64_t at = 0x200; at + 1 < kSize; at += 2) sum += uint32_t{img.At(at)} << 8 | img.At(at + 1);
    img.Be(0x18E, sum, 2);

    t.songs = Table(songTable, s, songs, "p32be", "genesis", m.songs);
    t.songs.readers = {{song0, s, "LEA abs.L,A0"}};
    t.songEnds = m.songEnds;
    t.next = Table(patternTable, p, patterns, "p32be", "genesis", m.patterns);
    t.next.readers = {{pattern0, p, "MOVEA.L #imm,A2"}};
    t.records = Table(records, r, instruments, "p32be,x4", "genesis", instrumentStarts);
    t.records.readers = {{record0, r, "LEA abs.L,A3"}};
    g.bytes = std::move(img.b);
    return g;
}

}  // namespace

std::span<const Console> AllConsoles() { return kConsoles; }

std::string_view ConsoleName(Console console) {
    switch (console) {
        case Console::Nes: return "nes";
        case Console::GameBoy: return "gb";
        case Console::SnesLoRom: return "snes-lorom";
        case Console::SnesHiRom: return "snes-hirom";
        case Console::Gba: return "gba";
        case Console::Genesis: return "genesis";
    }
    return "";
}

std::string_view FileExtension(Console console) {
    switch (console) {
        case Console::Nes: return ".nes";
        case Console::GameBoy: return ".gb";
        case Console::SnesLoRom:
        case Console::SnesHiRom: return ".sfc";
        case Console::Gba: return ".gba";
        case Console::Genesis: return ".md";
    }
    return "";
}

ConsoleGame MakeConsoleGame(Console console, const GameOptions& options) {
    Rng rng(options.seed);
    switch (console) {
        case Console::Nes: return MakeNes(rng);
        case Console::GameBoy: return MakeGameBoy(rng);
        case Console::SnesLoRom: return MakeSnesLoRom(rng, options.zeroChecksum);
        case Console::SnesHiRom: return MakeSnesHiRom(rng, options.zeroChecksum);
        case Console::Gba: return MakeGba(rng);
        case Console::Genesis: return MakeGenesis(rng);
    }
    return {};
}

}  // namespace tc::games
