// patch_bench GAME TABLE COUNT ENTRY BYTES OUT: puts a new song of BYTES
// bytes in as entry ENTRY of the table of COUNT 32-bit little-endian
// pointers at file offset TABLE (hex) of a Game Boy Advance file, and
// writes the BPS patch of the change to OUT, as the command will: the
// game file mapped, the table read, the song placed, the checksum made,
// the patch written whole. Prints where the song went, the patch's size
// and the peak memory; the time is taken from outside (scripts/bench-patch.sh).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "output/whole_file.h"
#include "patch/bps_patch.h"
#include "patch/song_placement.h"
#include "rom/address_map.h"
#include "rom/entry_layout.h"
#include "rom/game_file.h"
#include "rom/table_reader.h"

namespace {

int Fail(const std::string& why) {
    std::fprintf(stderr, "patch_bench: %s\n", why.c_str());
    return 1;
}

long PeakKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: patch_bench GAME TABLE COUNT ENTRY BYTES OUT\n");
        return 2;
    }
    std::string why;
    tc::GameFile game;
    if (!tc::GameFile::Open(argv[1], game, why)) return Fail(why);

    tc::PlacementInput in;
    in.place.offset = std::strtoull(argv[2], nullptr, 16);
    in.place.count = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    if (!tc::ParseEntryLayout("p32le", in.place.layout, why)) return Fail(why);
    if (!tc::ReadTable(game, in.place, in.entries, why)) return Fail(why);
    tc::AddressMap map;
    if (!tc::ParseAddressMap("gba", map, why)) return Fail(why);
    in.form.map = map;
    // Table sizes: a song ends one before the next entry's start.
    for (size_t k = 0; k + 1 < in.entries.size(); ++k) {
        const auto start = tc::LocatePointer(map, 0, 0, in.entries[k].pointer);
        const auto next = tc::LocatePointer(map, 0, 0, in.entries[k + 1].pointer);
        tc::SongSpan s{in.entries[k].index, start, std::nullopt};
        if (start && next && *next > *start) s.end = *next - 1;
        in.songs.push_back(s);
    }
    const uint32_t entry = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
    std::vector<uint8_t> song(std::strtoull(argv[5], nullptr, 10));
    for (size_t i = 0; i < song.size(); ++i) song[i] = static_cast<uint8_t>(i * 31 + 7);
    in.replacements.push_back({entry, std::move(song)});
    in.file = game.All();

    const tc::PlacementResult placed = tc::PlaceSongs(in);
    if (placed.outcome != tc::PlacementOutcome::Placed) return Fail(placed.why);
    const std::vector<uint8_t> patch = tc::MakeBps(in.file, placed.bytes, placed.sourceHints);

    tc::WholeFile out;
    if (!out.Open(argv[6], why)) return Fail(why);
    out.Write(reinterpret_cast<const char*>(patch.data()), patch.size());
    if (!out.Commit(why)) return Fail(why);
    const tc::PlacedSong& s = placed.songs[0];
    std::printf("entry %u: %s at 0x%llX, %llu bytes; patch %zu bytes; peak %ld KB\n", s.entry,
                std::string(tc::SongWhereName(s.where)).c_str(),
                static_cast<unsigned long long>(s.newStart), static_cast<unsigned long long>(s.bytes),
                patch.size(), PeakKilobytes());
    return 0;
}
