// Figures for the game-file path: a 4 MB file with a 65,536-entry pointer
// table, read, mapped, cut into one file per track with a manifest, and
// drawn; time of each step and the peak memory of the process.
//
//   rom_bench [--brief] [FOLDER]
//
// FOLDER (default: a fresh one under /tmp) receives the game file, the
// tracks and the picture, and is removed afterwards when it was made here.
// --brief prints one line, "<seconds> <peak MB>", for scripts.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "batch/track_builder.h"
#include "plot/bank_plot.h"
#include "rom/address_map.h"
#include "rom/extract.h"
#include "rom/game_file.h"
#include "rom/table_reader.h"
#include "whole_writers.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kFileSize = 4 * 1024 * 1024;
constexpr uint32_t kEntries = 65536;
constexpr uint32_t kTable = 0x10000;  // file offset of the table
constexpr const char* kMap = "hirom:C2";

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

double PeakMegabytes() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

// A game file whose table at kTable holds little-endian pointers into bank
// C2 (file offsets 20000 to 2FFFF): mostly rising by one byte, with every
// 1000th entry a repeat and every 777th out of order, as real tables have.
std::string MakeGame() {
    std::string bytes(kFileSize, '\0');
    uint32_t x = 12345;
    for (char& c : bytes) {
        x = x * 1103515245 + 12345;
        c = static_cast<char>(x >> 24);
    }
    for (uint32_t k = 0; k < kEntries; ++k) {
        uint16_t pointer = static_cast<uint16_t>(k);
        if (k % 1000 == 999) pointer = static_cast<uint16_t>(k - 500);
        if (k % 777 == 776) pointer = static_cast<uint16_t>(k + 300);
        bytes[kTable + 2 * k] = static_cast<char>(pointer & 0xFF);
        bytes[kTable + 2 * k + 1] = static_cast<char>(pointer >> 8);
    }
    return bytes;
}

// The tracks of the table as the command makes them from its entries.
tc::TrackList Tracks(const std::vector<tc::TableEntry>& entries, const tc::MapSettings& s) {
    std::vector<uint32_t> pointers;
    std::vector<int64_t> starts;
    for (const tc::TableEntry& e : entries) {
        pointers.push_back(e.pointer);
        starts.push_back(tc::TrackStart(static_cast<uint16_t>(e.pointer),
                                        static_cast<int32_t>(s.strip),
                                        static_cast<int32_t>(s.base)));
    }
    tc::TrackRules rules;
    rules.windowLow = s.low;
    rules.windowHigh = s.high;
    return tc::BuildTrackList({pointers, {}, starts}, rules);
}

// What the file system alone costs: the same files written with plain
// open, write and close, no temporary file, no rename.
double PlainFiles(const tc::GameFile& file, const tc::ExtractPlan& plan, const std::string& dir) {
    mkdir(dir.c_str(), 0777);
    const auto t = Clock::now();
    for (const tc::TrackPiece& p : plan.pieces) {
        if (p.fate != tc::PieceFate::Written) continue;
        const auto bytes = file.Bytes(p.start, p.ByteCount());
        const int fd = open((dir + "/" + p.fileName).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            std::perror("plain write");
        if (fd >= 0) close(fd);
    }
    return Seconds(t);
}

}  // namespace

int main(int argc, char** argv) {
    bool brief = false;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--brief") == 0) brief = true;
        else folder = argv[i];
    }
    const bool ownFolder = folder.empty();
    if (ownFolder) {
        char pattern[] = "/tmp/tc-rom-bench-XXXXXX";
        if (!mkdtemp(pattern)) {
            std::perror("mkdtemp");
            return 1;
        }
        folder = pattern;
    }
    const std::string gamePath = folder + "/game.sfc", tracksDir = folder + "/tracks",
                      plotPath = folder + "/bank.svg";
    {
        const std::string game = MakeGame();
        std::ofstream(gamePath, std::ios::binary | std::ios::trunc) << game;
    }
    std::filesystem::remove_all(tracksDir);

    std::string error;
    const auto start = Clock::now();
    auto t = start;
    tc::GameFile file;
    if (!tc::GameFile::Open(gamePath, file, error)) {
        std::fprintf(stderr, "rom_bench: %s\n", error.c_str());
        return 1;
    }
    const double readFile = Seconds(t);

    t = Clock::now();
    std::vector<tc::TableEntry> entries;
    tc::AddressMap map;
    tc::MapSettings settings;
    tc::TablePlace place;
    place.offset = kTable;
    place.count = kEntries;
    if (!tc::ParseEntryLayout("p16le", place.layout, error) ||
        !tc::ReadTable(file, place, entries, error) ||
        !tc::ParseAddressMap(kMap, map, error) ||
        !tc::ResolveMap(map, &file, {}, settings, error)) {
        std::fprintf(stderr, "rom_bench: %s\n", error.c_str());
        return 1;
    }
    const double readTable = Seconds(t);

    t = Clock::now();
    const tc::TrackList tracks = Tracks(entries, settings);
    const double makeTracks = Seconds(t);

    t = Clock::now();
    tc::ExtractResult result;
    if (!tc::ExtractTracks(file, tracks, tc::ManifestSource{}, tracksDir, result, error)) {
        std::fprintf(stderr, "rom_bench: %s\n", error.c_str());
        return 1;
    }
    const double extract = Seconds(t);

    t = Clock::now();
    if (!tc::WriteBankPlot(plotPath, tracks, {"rom_bench", file.Size()}, error)) {
        std::fprintf(stderr, "rom_bench: %s\n", error.c_str());
        return 1;
    }
    const double plot = Seconds(t);
    const double total = Seconds(start);
    const double peak = PeakMegabytes();
    const double svgMegabytes = std::filesystem::file_size(plotPath) / 1e6;

    // Apart from the run above: the pure part of extracting, and the floor
    // the file system sets.
    t = Clock::now();
    const tc::ExtractPlan plan = tc::PlanExtraction(file, tracks, tc::ManifestSource{});
    const size_t manifestBytes = tc::ManifestJson(plan).size();
    const double planOnly = Seconds(t);
    const double floor = brief ? 0 : PlainFiles(file, plan, folder + "/plain");

    if (brief) {
        std::printf("%.3f %.1f\n", total, peak);
    } else {
        std::printf("game file %.1f MB, %u-entry table, %zu tracks: %zu files, %zu problems\n",
                    file.Size() / 1048576.0, kEntries, tracks.size(), result.filesWritten,
                    result.problems.size());
        auto row = [](const char* what, double seconds) {
            std::printf("  %-38s %8.1f ms\n", what, seconds * 1e3);
        };
        row("read the game file", readFile);
        row("read the table, resolve the map", readTable);
        row("make the tracks (as the command does)", makeTracks);
        row("extract: track files and manifest", extract);
        char what[64];
        std::snprintf(what, sizeof what, "plot: SVG of %.1f MB", svgMegabytes);
        row(what, plot);
        std::printf("  %-38s %8.1f ms   (goal: under 1000 ms)\n", "total", total * 1e3);
        std::printf("  %-38s %8.1f MB   (goal: at most 50 MB)\n", "peak memory (ru_maxrss)", peak);
        std::printf("apart from the run:\n");
        std::snprintf(what, sizeof what, "extract without files (manifest %.1f MB)",
                      manifestBytes / 1e6);
        row(what, planOnly);
        std::snprintf(what, sizeof what, "%zu plain files (file system floor)",
                      result.filesWritten);
        row(what, floor);
    }
    if (ownFolder) std::filesystem::remove_all(folder);
    return 0;
}
