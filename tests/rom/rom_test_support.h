#pragma once
// Shared pieces of the game-file tests: synthetic game files made here,
// tracks from starts the way the batch command makes them, a scratch
// folder and a way to run a tool.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "noise_bytes.h"
#include "tracks/track.h"

namespace tc::test {

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Standard output of a shell command and its exit status.
struct Ran {
    int status = -1;
    std::string out;
};

inline Ran Run(const std::string& command) {
    Ran r;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// A fresh folder per test, removed afterwards.
class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tc-rom-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Path(const std::string& name) const { return dir + "/" + name; }

    std::string dir;
};

// A LoROM game of four 32 KB banks. Bank 02 holds a song table at its
// first address (8000, file offset 10000) of seven little-endian pointers:
// 8100 8180 8200 8100 (a duplicate) 8300 8280 (out of order) 8400 (the end).
// With a copier header, 512 bytes come first.
struct SyntheticGame {
    std::string bytes;
    uint32_t header = 0;
    uint32_t table = 0;  // file offset of the table
    std::vector<uint16_t> pointers;
};

inline const std::vector<uint16_t>& SongPointers() {
    static const std::vector<uint16_t> pointers = {0x8100, 0x8180, 0x8200, 0x8100,
                                                   0x8300, 0x8280, 0x8400};
    return pointers;
}

inline SyntheticGame MakeLoRom(bool copierHeader) {
    SyntheticGame g;
    g.header = copierHeader ? 512 : 0;
    g.pointers = SongPointers();
    std::string image = Noise(0x20000, 0x5EED);
    uint32_t at = 0x10000;
    for (uint16_t p : g.pointers) {
        image[at++] = static_cast<char>(p & 0xFF);
        image[at++] = static_cast<char>(p >> 8);
    }
    g.bytes = std::string(g.header, '\0') + image;
    g.table = g.header + 0x10000;
    return g;
}

// An NES game of four 16 KB banks; bank 3, seen at 8000, holds a split
// table: low bytes at 8000, high bytes at 8010, of the same pointers. With
// the iNES header, its 16 bytes come first.
inline SyntheticGame MakeNes(bool inesHeader) {
    SyntheticGame g;
    g.header = inesHeader ? 16 : 0;
    g.pointers = SongPointers();
    std::string image = Noise(0x10000, 0xBEEF);
    for (size_t k = 0; k < g.pointers.size(); ++k) {
        image[0xC000 + k] = static_cast<char>(g.pointers[k] & 0xFF);
        image[0xC010 + k] = static_cast<char>(g.pointers[k] >> 8);
    }
    std::string head;
    if (inesHeader) {
        head = std::string("NES\x1A", 4);
        head += '\x04';  // four 16 KB banks
        head += std::string(11, '\0');
    }
    g.bytes = head + image;
    g.table = g.header + 0xC000;
    return g;
}

// One track row as given, its size end minus start.
inline Track MakeTrack(int64_t number, uint32_t start, uint32_t end, uint8_t flags = 0,
                       int64_t first = 0) {
    Track t;
    t.number = number;
    t.start = start;
    t.end = end;
    t.size = int64_t{end} - start;
    t.flags = flags;
    t.firstWithStart = first;
    return t;
}

// Tracks the way a table gives them: each starts at its offset and ends one
// before the next; the last offset only closes the track before it.
inline TrackList TracksFromStarts(const std::vector<uint32_t>& starts, int64_t firstNumber = 0) {
    TrackList tracks;
    for (size_t k = 0; k + 1 < starts.size(); ++k) {
        Track t;
        t.number = firstNumber + static_cast<int64_t>(k);
        t.start = starts[k];
        t.end = starts[k + 1] - 1;
        t.size = int64_t{t.end} - int64_t{t.start};
        if (t.size < 0) t.flags |= kTrackBackwards;
        for (size_t j = 0; j < k; ++j) {
            if (starts[j] == starts[k]) {
                t.flags |= kTrackDuplicate;
                t.firstWithStart = firstNumber + static_cast<int64_t>(j);
                break;
            }
        }
        tracks.push_back(t);
    }
    return tracks;
}

}  // namespace tc::test
