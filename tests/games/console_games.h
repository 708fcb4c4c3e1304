#pragma once
// Game files built the way real games are, one for each console the
// command reads, with the truth about them: a valid header (checksums as
// the console or its tools check them), code in the console's CPU that
// reads the song table with that CPU's own instructions among other
// plausible code, the song table followed straight by a second pointer
// table (patterns or instruments) whose first entry lies below the song
// table's last, a table of records (a pointer every few bytes), song-like
// data behind the pointers, and the padding the console's games use. The
// same seed gives the same bytes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tc::games {

enum class Console { Nes, GameBoy, SnesLoRom, SnesHiRom, Gba, Genesis };

std::span<const Console> AllConsoles();
// "nes", "gb", "snes-lorom", "snes-hirom", "gba", "genesis".
std::string_view ConsoleName(Console console);
// ".nes", ".gb", ".sfc", ".gba", ".md".
std::string_view FileExtension(Console console);

struct GameOptions {
    uint32_t seed = 1;
    // SNES: checksum and complement both zero, as much homebrew leaves them.
    bool zeroChecksum = false;
};

// An instruction that reads a table, as the code reference finder names it.
struct ReadingCode {
    uint64_t at = 0;     // file offset of the instruction (ARM, Thumb: the LDR)
    uint32_t names = 0;  // the address its operand names (ARM, Thumb: the literal word)
    std::string reader;  // "LDA abs,Y", "LD HL,nn", "LEA abs.L,A0", "LDR r1,[pc,#0xC]"
    bool operator==(const ReadingCode&) const = default;
};

struct TableTruth {
    uint64_t offset = 0;   // file offset of the first entry
    // As the code names it: a 16-bit address (nes; gb, in bank `bank`), a
    // SNES long address BBAAAA, a bus address (gba, genesis).
    uint32_t address = 0;
    uint32_t bank = 0;     // nes, gb: the bank the table lies in
    uint32_t count = 0;
    std::string entry;     // as --entry takes it
    std::string map;       // as --map takes it
    std::vector<uint64_t> starts;  // every entry's target, a file offset, in table order
    std::vector<ReadingCode> readers;
};

struct GameTruth {
    Console console = Console::Nes;
    TableTruth songs;
    // One past each song's last byte, as --end takes it, in table order:
    // each song ends where the next begins, the last one where filler or
    // another block begins.
    std::vector<uint64_t> songEnds;
    TableTruth next;     // right after the song table; its first target lies below the songs' last
    TableTruth records;  // a pointer every few bytes
    // The code that reads the block the last song runs up to, where one
    // follows it instead of filler.
    std::vector<ReadingCode> blockAfterSongs;
    uint8_t fill = 0xFF;
    uint32_t header = 0;  // bytes before what the map places (iNES: 16)
};

struct ConsoleGame {
    std::string bytes;
    GameTruth truth;
};

ConsoleGame MakeConsoleGame(Console console, const GameOptions& options = {});

}  // namespace tc::games
