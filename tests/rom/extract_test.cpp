#include "rom/extract.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "rom/address_map.h"
#include "rom/table_reader.h"
#include "rom_test_support.h"
#include "whole_writers.h"

namespace tc {
namespace {

using nlohmann::json;
using test::ScratchTest;

std::string Slice(const std::string& bytes, uint32_t start, uint32_t end) {
    return bytes.substr(start, uint64_t{end} - start + 1);
}

std::set<std::string> FilesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// sha256sum's word on a file: a second implementation to check against.
std::string Sha256Sum(const std::string& path) {
    const test::Ran r = test::Run("sha256sum " + test::Quoted(path));
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out.substr(0, 64);
}

TEST(Sha256, KnownDigests) {
    Sha256Digest d;
    const std::string abc = "abc";
    ASSERT_TRUE(Sha256({reinterpret_cast<const uint8_t*>(abc.data()), abc.size()}, d));
    EXPECT_EQ(HexDigest(d), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    ASSERT_TRUE(Sha256({}, d));
    EXPECT_EQ(HexDigest(d), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

class ExtractTest : public ScratchTest {};

// The LoROM game with a copier header, its table read from the file and
// turned into tracks through the map, as the batch command does it.
TEST_F(ExtractTest, SongsOfTheSyntheticGameAreCutOutWithAManifest) {
    const test::SyntheticGame g = test::MakeLoRom(true);
    const GameFile file = GameFile::FromBytes(g.bytes);
    AddressMap map;
    MapSettings s;
    std::string error;
    ASSERT_TRUE(ParseAddressMap("lorom:02", map, error));
    ASSERT_TRUE(ResolveMap(map, &file, {}, s, error));
    TablePlace place;
    place.offset = g.table;
    ASSERT_TRUE(ParseEntryLayout("p16le", place.layout, error));
    place.count = 7;
    std::vector<TableEntry> table;
    ASSERT_TRUE(ReadTable(file, place, table, error)) << error;
    std::vector<uint32_t> starts;
    for (const TableEntry& e : table) starts.push_back(e.pointer - s.strip + s.base);
    ASSERT_EQ(starts, (std::vector<uint32_t>{0x10300, 0x10380, 0x10400, 0x10300, 0x10500,
                                             0x10480, 0x10600}));
    const TrackList tracks = test::TracksFromStarts(starts);

    const std::string out = Path("songs");
    ExtractResult result;
    ASSERT_TRUE(ExtractTracks(file, tracks, ManifestSource{}, out, result, error)) << error;
    EXPECT_EQ(result.filesWritten, 3u);
    EXPECT_EQ(result.problems,
              (std::vector<std::string>{
                  "track 2: negative size (start 0x10400, end 0x102FF), no file written",
                  "track 4: negative size (start 0x10500, end 0x1047F), no file written"}));
    EXPECT_EQ(FilesIn(out), (std::set<std::string>{"manifest.json", "track_0.bin", "track_1.bin",
                                                    "track_5.bin"}));
    EXPECT_EQ(test::ReadBytes(out + "/track_0.bin"), Slice(g.bytes, 0x10300, 0x1037F));
    EXPECT_EQ(test::ReadBytes(out + "/track_1.bin"), Slice(g.bytes, 0x10380, 0x103FF));
    EXPECT_EQ(test::ReadBytes(out + "/track_5.bin"), Slice(g.bytes, 0x10480, 0x105FF));

    const json manifest = json::parse(test::ReadBytes(out + "/manifest.json"));
    EXPECT_EQ(manifest["game_file"]["size"], g.bytes.size());
    test::WriteBytes(Path("game.smc"), g.bytes);
    EXPECT_EQ(manifest["game_file"]["sha256"], Sha256Sum(Path("game.smc")));

    const json& entries = manifest["tracks"];
    ASSERT_EQ(entries.size(), 6u);
    for (size_t k = 0; k < entries.size(); ++k) {
        const json& e = entries[k];
        SCOPED_TRACE(e.dump());
        EXPECT_EQ(e["track"], k);
        EXPECT_EQ(e["start"], tracks[k].start);
        EXPECT_EQ(e["end"], tracks[k].end);
        for (const char* key : {"bytes", "sha256", "file", "duplicate_of", "problem"})
            EXPECT_TRUE(e.contains(key)) << key;
    }
    for (size_t k : {0, 1, 5}) {
        const json& e = entries[k];
        const std::string path = out + "/" + e["file"].get<std::string>();
        EXPECT_EQ(e["bytes"], test::ReadBytes(path).size());
        EXPECT_EQ(e["sha256"], Sha256Sum(path));
        EXPECT_TRUE(e["duplicate_of"].is_null());
        EXPECT_TRUE(e["problem"].is_null());
    }
    // The duplicate: its own bytes hashed, but no second file.
    EXPECT_EQ(entries[3]["duplicate_of"], 0);
    EXPECT_TRUE(entries[3]["file"].is_null());
    EXPECT_TRUE(entries[3]["problem"].is_null());
    EXPECT_EQ(entries[3]["bytes"], 0x200);
    test::WriteBytes(Path("dup.bin"), Slice(g.bytes, 0x10300, 0x104FF));
    EXPECT_EQ(entries[3]["sha256"], Sha256Sum(Path("dup.bin")));
    for (size_t k : {2, 4}) {
        EXPECT_EQ(entries[k]["problem"], "backwards");
        EXPECT_TRUE(entries[k]["file"].is_null());
        EXPECT_TRUE(entries[k]["bytes"].is_null());
        EXPECT_TRUE(entries[k]["sha256"].is_null());
    }
}

TEST_F(ExtractTest, NumbersArePaddedToTheWidthOfTheLargest) {
    const GameFile file = GameFile::FromBytes(test::Noise(0x1000, 3));
    struct Case {
        size_t starts;
        int64_t first;
        const char* firstName;
        const char* lastName;
    } cases[] = {
        {11, 0, "track_0.bin", "track_9.bin"},
        {11, 1, "track_01.bin", "track_10.bin"},
        {101, 0, "track_00.bin", "track_99.bin"},
        {102, 0, "track_000.bin", "track_100.bin"},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> starts;
        for (size_t k = 0; k < c.starts; ++k) starts.push_back(static_cast<uint32_t>(16 * k));
        const std::string out = Path("n" + std::to_string(c.starts) + "_" + std::to_string(c.first));
        ExtractResult result;
        std::string error;
        ASSERT_TRUE(ExtractTracks(file, test::TracksFromStarts(starts, c.first), ManifestSource{}, out, result, error))
            << error;
        const std::set<std::string> names = FilesIn(out);
        EXPECT_EQ(names.size(), c.starts);  // the tracks and the manifest
        EXPECT_TRUE(names.count(c.firstName)) << c.firstName;
        EXPECT_TRUE(names.count(c.lastName)) << c.lastName;
    }
}

TEST_F(ExtractTest, TracksPastTheEndOrWithoutAnEndGetNoFileAndTheRestAreWritten) {
    const std::string bytes = test::Noise(0x100, 9);
    const GameFile file = GameFile::FromBytes(bytes);
    const TrackList tracks = {
        test::MakeTrack(0, 0x00, 0x7F),
        test::MakeTrack(1, 0x80, 0xFF),                    // ends on the last byte
        test::MakeTrack(2, 0x80, 0x100, kTrackDuplicate),  // one byte beyond, though a duplicate
        test::MakeTrack(3, 0x100, 0x10F),                  // starts at the end
        test::MakeTrack(4, 0xF0, 0xFFFFFFFF),
        test::MakeTrack(5, 0x40, 0, kTrackOpen),
        test::MakeTrack(6, 0x20, 0x2F, kTrackOutside),     // outside the window: still written
    };
    const std::string out = Path("cut");
    ExtractResult result;
    std::string error;
    ASSERT_TRUE(ExtractTracks(file, tracks, ManifestSource{}, out, result, error)) << error;
    EXPECT_EQ(result.filesWritten, 3u);
    EXPECT_EQ(result.problems,
              (std::vector<std::string>{
                  "track 2: runs past the end of the game file (end 0x100, file size 0x100), "
                  "no file written",
                  "track 3: runs past the end of the game file (end 0x10F, file size 0x100), "
                  "no file written",
                  "track 4: runs past the end of the game file (end 0xFFFFFFFF, file size 0x100), "
                  "no file written",
                  "track 5: open (no end after start 0x40), no file written"}));
    EXPECT_EQ(FilesIn(out), (std::set<std::string>{"manifest.json", "track_0.bin", "track_1.bin",
                                                    "track_6.bin"}));
    EXPECT_EQ(test::ReadBytes(out + "/track_1.bin"), bytes.substr(0x80));
    EXPECT_EQ(test::ReadBytes(out + "/track_6.bin"), bytes.substr(0x20, 0x10));

    const json entries = json::parse(test::ReadBytes(out + "/manifest.json"))["tracks"];
    ASSERT_EQ(entries.size(), tracks.size());
    EXPECT_EQ(entries[2]["problem"], "past end of file");
    EXPECT_EQ(entries[2]["duplicate_of"], 0);
    EXPECT_EQ(entries[2]["bytes"], 0x81);
    EXPECT_TRUE(entries[2]["sha256"].is_null());
    EXPECT_EQ(entries[4]["bytes"], 0xFFFFFF10ull);
    EXPECT_EQ(entries[5]["problem"], "open");
    EXPECT_TRUE(entries[5]["end"].is_null());
    EXPECT_TRUE(entries[5]["bytes"].is_null());
    EXPECT_TRUE(entries[6]["problem"].is_null());
}

TEST_F(ExtractTest, AnEmptyListGivesAnEmptyManifest) {
    ExtractResult result;
    std::string error;
    ASSERT_TRUE(ExtractTracks(GameFile::FromBytes(""), {}, ManifestSource{}, Path("none"), result, error)) << error;
    const json manifest = json::parse(test::ReadBytes(Path("none/manifest.json")));
    EXPECT_TRUE(manifest["tracks"].is_array());
    EXPECT_TRUE(manifest["tracks"].empty());
    EXPECT_EQ(manifest["game_file"]["size"], 0);
}

TEST_F(ExtractTest, TheFolderIsMadeLikeMkdirP) {
    const GameFile file = GameFile::FromBytes(test::Noise(0x40, 1));
    const TrackList tracks = test::TracksFromStarts({0, 0x10, 0x40});
    for (const std::string& out : {Path("a/b/c"), Path("d//e/"), Path("a/b/c")}) {
        ExtractResult result;
        std::string error;
        ASSERT_TRUE(ExtractTracks(file, tracks, ManifestSource{}, out, result, error)) << out << ": " << error;
        EXPECT_EQ(FilesIn(out), (std::set<std::string>{"manifest.json", "track_0.bin",
                                                        "track_1.bin"}));
    }
}

TEST_F(ExtractTest, AFolderThatCannotBeMadeIsAnErrorNamingIt) {
    const GameFile file = GameFile::FromBytes(test::Noise(0x40, 1));
    const TrackList tracks = test::TracksFromStarts({0, 0x10, 0x40});
    test::WriteBytes(Path("plain"), "x");
    struct Case {
        std::string dir, error;
    } cases[] = {
        {Path("plain"), Path("plain") + ": Not a directory"},
        {Path("plain/sub/dir"), Path("plain/sub") + ": Not a directory"},
        {"/proc/version/x", "/proc/version/x: Not a directory"},
        {"", "'': No such file or directory"},
    };
    for (const Case& c : cases) {
        ExtractResult result;
        std::string error;
        EXPECT_FALSE(ExtractTracks(file, tracks, ManifestSource{}, c.dir, result, error)) << c.dir;
        EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(test::ReadBytes(Path("plain")), "x");
}

// Anything but a regular file at one of the run's names stops it before any
// file is written; a link is neither followed nor replaced.
TEST_F(ExtractTest, AnythingButARegularFileAtOneOfItsNamesStopsTheRunFirst) {
    const GameFile file = GameFile::FromBytes(test::Noise(0x40, 1));
    const TrackList tracks = test::TracksFromStarts({0, 0x10, 0x20, 0x40});
    test::WriteBytes(Path("elsewhere.txt"), "the user's own");
    struct Case {
        std::string name;
        void (*plant)(const std::string& path, const std::string& target);
        std::string reason;
    } cases[] = {
        {"track_1.bin", [](const std::string& p, const std::string&) { mkdir(p.c_str(), 0755); },
         "Is a directory"},
        {"track_2.bin",
         [](const std::string& p, const std::string& t) { (void)!symlink(t.c_str(), p.c_str()); },
         "a symbolic link stands there; it is neither followed nor replaced"},
        {"manifest.json",
         [](const std::string& p, const std::string& t) { (void)!symlink(t.c_str(), p.c_str()); },
         "a symbolic link stands there; it is neither followed nor replaced"},
        {"track_0.bin", [](const std::string& p, const std::string&) { mkfifo(p.c_str(), 0600); },
         "not a regular file; it is not replaced"},
    };
    for (const Case& c : cases) {
        const std::string out = Path("out_" + c.name);
        std::filesystem::create_directories(out);
        c.plant(out + "/" + c.name, Path("elsewhere.txt"));
        ExtractResult result;
        std::string error;
        EXPECT_FALSE(ExtractTracks(file, tracks, ManifestSource{}, out, result, error)) << c.name;
        EXPECT_EQ(error, out + "/" + c.name + ": " + c.reason);
        EXPECT_EQ(FilesIn(out), std::set<std::string>{c.name}) << "nothing written, nothing left";
    }
    EXPECT_EQ(test::ReadBytes(Path("elsewhere.txt")), "the user's own");
}

// A second run leaves exactly the files its manifest lists, besides the
// user's own: the earlier run's track files it does not write are removed,
// and nothing else, whatever the earlier manifest says.
TEST_F(ExtractTest, ARunRemovesTheTrackFilesOfTheEarlierRunThatItDoesNotWrite) {
    const GameFile file = GameFile::FromBytes(test::Noise(0x100, 4));
    const std::string out = Path("songs");
    ExtractResult result;
    std::string error;
    std::vector<uint32_t> starts;
    for (uint32_t k = 0; k <= 12; ++k) starts.push_back(0x10 * k);
    ASSERT_TRUE(ExtractTracks(file, test::TracksFromStarts(starts), ManifestSource{}, out, result, error)) << error;
    EXPECT_EQ(FilesIn(out).size(), 13u);
    test::WriteBytes(out + "/notes.txt", "mine");
    test::WriteBytes(out + "/track_x.bin", "mine too: not a track name");

    ASSERT_TRUE(ExtractTracks(file, test::TracksFromStarts({0, 0x10, 0x20, 0x30}), ManifestSource{}, out, result,
                              error))
        << error;
    EXPECT_EQ(FilesIn(out), (std::set<std::string>{"manifest.json", "notes.txt", "track_0.bin",
                                                    "track_1.bin", "track_2.bin", "track_x.bin"}));

    // A manifest that names files outside the folder, or not of the track
    // form, cannot make a run remove them.
    test::WriteBytes(Path("victim.bin"), "kept");
    test::WriteBytes(out + "/keep.bin", "kept");
    const json planted = {{"tracks",
                           {{{"file", "../victim.bin"}},
                            {{"file", "keep.bin"}},
                            {{"file", "track_0.bin/../../victim.bin"}},
                            {{"file", "notes.txt"}},
                            {{"file", "track_2.bin"}}}}};
    test::WriteBytes(out + "/manifest.json", planted.dump());
    ASSERT_TRUE(ExtractTracks(file, test::TracksFromStarts({0, 0x10}), ManifestSource{}, out, result, error)) << error;
    EXPECT_EQ(FilesIn(out), (std::set<std::string>{"keep.bin", "manifest.json", "notes.txt",
                                                    "track_0.bin", "track_1.bin", "track_x.bin"}));
    EXPECT_EQ(test::ReadBytes(Path("victim.bin")), "kept");

    // A manifest that is not whole JSON removes nothing.
    test::WriteBytes(out + "/manifest.json", R"({"tracks": [{"file": "track_1.bin"}, )");
    ASSERT_TRUE(ExtractTracks(file, {}, ManifestSource{}, out, result, error)) << error;
    EXPECT_TRUE(FilesIn(out).count("track_1.bin"));
}

}  // namespace
}  // namespace tc
