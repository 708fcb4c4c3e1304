/*
 * Checks how tracks are cut from a game file into a folder with a manifest.json: SHA-256 against
 * known digests and sha256sum, a table read through a resolved LoROM map into ExtractTracks, and
 * the problems reported for backwards, duplicate, past-end, open and outside tracks. Track file
 * names are padded to the widest number, and the folder is made as needed, or the run fails with
 * an error naming the path. Before writing, a run refuses anything but regular files at its names.
 * Afterwards it removes earlier track files only where the earlier manifest, read within
 * ManifestBounds, lists them in its tracks list with a matching digest, and it reports changed
 * ones as kept. TrackFolder is driven as Open, Prepare, BeginNext, Write, End, Commit, then Kept,
 * and the temporary files of dead runs are cleared.
 */
#include "rom/extract.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The end is inclusive, as in the track bounds: 0x10300 to 0x1037F is 0x80 bytes. The length is
// summed in 64 bits, so an end of 0xFFFFFFFF does not wrap.
std::string Slice(const std::string& bytes, uint32_t start, uint32_t end) {
    return bytes.substr(start, uint64_t{end} - start + 1);
}

// Lists names only, one level deep, of any kind of entry, so directories, links and FIFOs left in
// the folder count too.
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
    // sha256sum prints the 64 hex digits first and then the file name; only the digits are kept.
    return r.out.substr(0, 64);
}

TEST(Sha256, KnownDigests) {
    Sha256Digest d;
    const std::string abc = "abc";
    // The expected values are the SHA-256 digests of "abc" and of empty input; the empty span is
    // hashed as well.
    ASSERT_TRUE(Sha256({reinterpret_cast<const uint8_t*>(abc.data()), abc.size()}, d));
    EXPECT_EQ(HexDigest(d), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    ASSERT_TRUE(Sha256({}, d));
    EXPECT_EQ(HexDigest(d), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

class ExtractTest : public ScratchTest {};

// Hashes a file in-process, to plant the digests a manifest would carry for files the test made.
std::string DigestOfFile(const std::string& path) {
    const std::string bytes = test::ReadBytes(path);
    Sha256Digest d;
    EXPECT_TRUE(Sha256({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, d));
    return HexDigest(d);
}

// The LoROM game with a copier header, its table read from the file and
// turned into tracks through the map, as the batch command does it.
TEST_F(ExtractTest, SongsOfTheSyntheticGameAreCutOutWithAManifest) {
    const test::SyntheticGame g = test::MakeLoRom(true);
    const GameFile file = GameFile::FromBytes(g.bytes);
    AddressMap map;
    MapSettings s;
    std::string error;
    ASSERT_TRUE(ParseAddressMap("lorom:02", map, error));
    // ResolveMap fills the settings s from the parsed map and the file, which here starts with a
    // copier header.
    ASSERT_TRUE(ResolveMap(map, &file, {}, s, error));
    TablePlace place;
    place.offset = g.table;
    ASSERT_TRUE(ParseEntryLayout("p16le", place.layout, error));
    place.count = 7;
    std::vector<TableEntry> table;
    ASSERT_TRUE(ReadTable(file, place, table, error)) << error;
    std::vector<uint32_t> starts;
    // Each pointer becomes a file offset by taking away the settings' strip and adding their base.
    for (const TableEntry& e : table) starts.push_back(e.pointer - s.strip + s.base);
    ASSERT_EQ(starts, (std::vector<uint32_t>{0x10300, 0x10380, 0x10400, 0x10300, 0x10500,
                                             0x10480, 0x10600}));
    // Seven starts give six tracks, each ending one byte before the next start. Tracks 2 and 4 run
    // backwards and track 3 repeats track 0's start, so only tracks 0, 1 and 5 get files.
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
    // The manifest's size and digest describe the whole game file, copier header included. The
    // digest is checked against sha256sum of the same bytes written out.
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
        // Every key is present on every entry, as null where it does not apply.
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
        // The manifest names the problem in a word, while the problems list spells out the
        // numbers.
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
    // n starts make n - 1 tracks numbered from first, so with the manifest the folder holds n
    // files. For example, 11 starts from 1 give tracks 1 to 10, two digits wide, hence
    // track_01.bin, and 102 starts give tracks 0 to 100, three digits wide.
    for (const Case& c : cases) {
        std::vector<uint32_t> starts;
        // Starts 16 bytes apart all fall inside the 0x1000-byte file, the largest being 101 * 16 =
        // 1616.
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
    // Ends are inclusive, so an end of 0x100 in a 0x100-byte file is already one byte past it.
    const TrackList tracks = {
        test::MakeTrack(0, 0x00, 0x7F),
        test::MakeTrack(1, 0x80, 0xFF),                    // ends on the last byte
        test::MakeTrack(2, 0x80, 0x100, kTrackDuplicate),  // one byte beyond, though a duplicate
        test::MakeTrack(3, 0x100, 0x10F),                  // starts at the end
        test::MakeTrack(4, 0xF0, 0xFFFFFFFF),
        test::MakeTrack(5, 0x40, 0, kTrackOpen),
        // Outside the window, its start worked out as a round would: no
        // place in the file all the same.
        test::MakeTrack(6, 0x20, 0x2F, kTrackOutside),
    };
    const std::string out = Path("cut");
    ExtractResult result;
    std::string error;
    ASSERT_TRUE(ExtractTracks(file, tracks, ManifestSource{}, out, result, error)) << error;
    EXPECT_EQ(result.filesWritten, 2u);
    EXPECT_EQ(result.problems,
              (std::vector<std::string>{
                  "track 2: runs past the end of the game file (end 0x100, file size 0x100), "
                  "no file written",
                  "track 3: runs past the end of the game file (end 0x10F, file size 0x100), "
                  "no file written",
                  "track 4: runs past the end of the game file (end 0xFFFFFFFF, file size 0x100), "
                  "no file written",
                  "track 5: open (no end after start 0x40), no file written",
                  "track 6: its pointer 0x0 lies outside the map, no file written"}));
    EXPECT_EQ(FilesIn(out), (std::set<std::string>{"manifest.json", "track_0.bin", "track_1.bin"}));
    // Track 1's inclusive end at 0xFF takes it to the file's last byte.
    EXPECT_EQ(test::ReadBytes(out + "/track_1.bin"), bytes.substr(0x80));

    const json entries = json::parse(test::ReadBytes(out + "/manifest.json"))["tracks"];
    ASSERT_EQ(entries.size(), tracks.size());
    EXPECT_EQ(entries[2]["problem"], "past end of file");
    EXPECT_EQ(entries[2]["duplicate_of"], 0);
    // A failed track still records its size, 0x100 - 0x80 + 1 = 0x81, but no digest is taken,
    // duplicate or not.
    EXPECT_EQ(entries[2]["bytes"], 0x81);
    EXPECT_TRUE(entries[2]["sha256"].is_null());
    // 0xFFFFFFFF - 0xF0 + 1 = 0xFFFFFF10 is reported whole, without wrapping.
    EXPECT_EQ(entries[4]["bytes"], 0xFFFFFF10ull);
    EXPECT_EQ(entries[5]["problem"], "open");
    EXPECT_TRUE(entries[5]["end"].is_null());
    EXPECT_TRUE(entries[5]["bytes"].is_null());
    EXPECT_EQ(entries[6]["problem"], "outside the map");
    EXPECT_EQ(entries[6]["start"], 0x20) << "the start the table shows";
    EXPECT_TRUE(entries[6]["file"].is_null());
    EXPECT_TRUE(entries[6]["bytes"].is_null());
}

TEST_F(ExtractTest, AnEmptyListGivesAnEmptyManifest) {
    ExtractResult result;
    std::string error;
    // An empty game file with no tracks still gets a manifest, with an empty tracks array and size
    // 0.
    ASSERT_TRUE(ExtractTracks(GameFile::FromBytes(""), {}, ManifestSource{}, Path("none"), result, error)) << error;
    const json manifest = json::parse(test::ReadBytes(Path("none/manifest.json")));
    EXPECT_TRUE(manifest["tracks"].is_array());
    EXPECT_TRUE(manifest["tracks"].empty());
    EXPECT_EQ(manifest["game_file"]["size"], 0);
}

TEST_F(ExtractTest, TheFolderIsMadeLikeMkdirP) {
    const GameFile file = GameFile::FromBytes(test::Noise(0x40, 1));
    // The starts 0, 0x10 and 0x40 give two tracks, the second ending on the file's last byte,
    // 0x3F.
    const TrackList tracks = test::TracksFromStarts({0, 0x10, 0x40});
    // Doubled and trailing slashes are accepted, and repeating the first folder shows that an
    // existing folder is reused.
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
    // A plain file, so no folder can be made at it or under it.
    test::WriteBytes(Path("plain"), "x");
    struct Case {
        std::string dir, error;
    } cases[] = {
        {Path("plain"), Path("plain") + ": Not a directory"},
        {Path("plain/sub/dir"), Path("plain/sub") + ": Not a directory"},
        {"/proc/version/x", "/proc/version/x: Not a directory"},
        {"", "'': No such file or directory"},
    };
    // The error names the first path that fails: for plain/sub/dir that is plain/sub, the part
    // just under the file. /proc/version is a file on Linux, and an empty folder name is shown
    // quoted.
    for (const Case& c : cases) {
        ExtractResult result;
        std::string error;
        EXPECT_FALSE(ExtractTracks(file, tracks, ManifestSource{}, c.dir, result, error)) << c.dir;
        EXPECT_EQ(error, c.error);
    }
    // The failed runs leave the file in their way as it was.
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
        // Puts something at path; the link cases point it at target, a user's file outside the
        // folder.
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
        // Opening the FIFO for writing would wait for a reader, so the run has to stop on it
        // before writing anything.
        c.plant(out + "/" + c.name, Path("elsewhere.txt"));
        ExtractResult result;
        std::string error;
        EXPECT_FALSE(ExtractTracks(file, tracks, ManifestSource{}, out, result, error)) << c.name;
        EXPECT_EQ(error, out + "/" + c.name + ": " + c.reason);
        // Only the planted entry remains: no track files, no manifest and no temporary file.
        EXPECT_EQ(FilesIn(out), std::set<std::string>{c.name}) << "nothing written, nothing left";
    }
    // The links were not followed, so their target keeps its contents.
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
    // Thirteen starts give twelve tracks, track_0 to track_11, plus the manifest: thirteen files.
    for (uint32_t k = 0; k <= 12; ++k) starts.push_back(0x10 * k);
    ASSERT_TRUE(ExtractTracks(file, test::TracksFromStarts(starts), ManifestSource{}, out, result, error)) << error;
    EXPECT_EQ(FilesIn(out).size(), 13u);
    test::WriteBytes(out + "/notes.txt", "mine");
    // Shaped like a track file name but not numbered, so it is not taken for one.
    test::WriteBytes(out + "/track_x.bin", "mine too: not a track name");

    // Four starts give three tracks. The earlier manifest listed track_3 to track_11, which are
    // removed, while the user's two files stay.
    ASSERT_TRUE(ExtractTracks(file, test::TracksFromStarts({0, 0x10, 0x20, 0x30}), ManifestSource{}, out, result,
                              error))
        << error;
    EXPECT_EQ(FilesIn(out), (std::set<std::string>{"manifest.json", "notes.txt", "track_0.bin",
                                                    "track_1.bin", "track_2.bin", "track_x.bin"}));

    // A manifest that names files outside the folder, or not of the track
    // form, cannot make a run remove them.
    test::WriteBytes(Path("victim.bin"), "kept");
    test::WriteBytes(out + "/keep.bin", "kept");
    // Each planted entry tries a different way in: a path leaving the folder, a name not of track
    // form, a path through a track name, a user file with its true digest, and track_2.bin with
    // its true digest. Only the last is both a track name and matched by its digest.
    const json planted = {{"tracks",
                           {{{"file", "../victim.bin"}, {"sha256", DigestOfFile(Path("victim.bin"))}},
                            {{"file", "keep.bin"}, {"sha256", DigestOfFile(out + "/keep.bin")}},
                            {{"file", "track_0.bin/../../victim.bin"}},
                            {{"file", "notes.txt"}, {"sha256", DigestOfFile(out + "/notes.txt")}},
                            {{"file", "track_2.bin"}, {"sha256", DigestOfFile(out + "/track_2.bin")}}}}};
    test::WriteBytes(out + "/manifest.json", planted.dump());
    // Two starts write only track_0.bin. track_2.bin is removed on the planted manifest's word,
    // while track_1.bin stays because the planted manifest does not list it.
    ASSERT_TRUE(ExtractTracks(file, test::TracksFromStarts({0, 0x10}), ManifestSource{}, out, result, error)) << error;
    EXPECT_EQ(FilesIn(out), (std::set<std::string>{"keep.bin", "manifest.json", "notes.txt",
                                                    "track_0.bin", "track_1.bin", "track_x.bin"}));
    EXPECT_EQ(test::ReadBytes(Path("victim.bin")), "kept");

    // A manifest that is not whole JSON removes nothing.
    test::WriteBytes(out + "/manifest.json", R"({"tracks": [{"file": "track_1.bin"}, )");
    // An empty list writes only a new manifest, and track_1.bin, named in the broken one, is left.
    ASSERT_TRUE(ExtractTracks(file, {}, ManifestSource{}, out, result, error)) << error;
    EXPECT_TRUE(FilesIn(out).count("track_1.bin"));
}

}  // namespace
}  // namespace tc

namespace tc {
namespace {

// A run of the folder that writes only a manifest of its own, reading the
// earlier one within bounds. Gives the files it kept.
std::vector<std::string> WriteOnlyAManifest(const std::string& out, const ManifestBounds& bounds) {
    // The calls come in this order: open the folder, prepare it with the one name the run will
    // write and the bounds for reading the earlier manifest, write between BeginNext and End, then
    // commit. Prepare must finish rather than stop.
    TrackFolder folder;
    std::string error;
    EXPECT_TRUE(folder.Open(out, nullptr, error)) << error;
    EXPECT_EQ(folder.Prepare({kManifestName}, bounds, error), Outcome::Done) << error;
    EXPECT_TRUE(folder.BeginNext(error)) << error;
    folder.Write("{\"tracks\": []}\n");
    EXPECT_TRUE(folder.End(error)) << error;
    EXPECT_TRUE(folder.Commit(error)) << error;
    // Kept holds the earlier files that a manifest listed but that no longer matched and were left
    // in place.
    return folder.Kept();
}

// The user edits two tracks of an earlier run; the next run, with fewer
// tracks, removes the earlier files it does not write but those two, and
// names each.
TEST_F(ExtractTest, TracksTheUserChangedAreKeptAndNamed) {
    const GameFile file = GameFile::FromBytes(test::Noise(0x100, 6));
    const std::string out = Path("songs");
    ExtractResult result;
    std::string error;
    // Nine starts write track_0 to track_7.
    ASSERT_TRUE(ExtractTracks(file, test::TracksFromStarts({0, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60,
                                                            0x70, 0x80}),
                              ManifestSource{}, out, result, error))
        << error;
    test::WriteBytes(out + "/track_5.bin", "edited by hand");
    std::string six = test::ReadBytes(out + "/track_6.bin");
    // Flipping one bit keeps the size, so only the digest can show the change.
    six[3] ^= 1;  // one bit, same size
    test::WriteBytes(out + "/track_6.bin", six);

    {
        TrackFolder folder;
        ASSERT_TRUE(folder.Open(out, nullptr, error)) << error;
        // This form of ExtractTracks works inside an already opened folder and leaves the commit
        // to the caller; Kept is read after the commit.
        ASSERT_EQ(ExtractTracks(file, test::TracksFromStarts({0, 0x10, 0x20, 0x30, 0x40}),
                                ManifestSource{}, folder, result, error),
                  Outcome::Done)
            << error;
        ASSERT_TRUE(folder.Commit(error)) << error;
        EXPECT_EQ(folder.Kept(),
                  (std::vector<std::string>{out + "/track_5.bin", out + "/track_6.bin"}));
    }
    // track_4 and track_7, unchanged since the earlier run, are removed, and the two edited files
    // stay.
    EXPECT_EQ(FilesIn(out), (std::set<std::string>{"manifest.json", "track_0.bin", "track_1.bin",
                                                    "track_2.bin", "track_3.bin", "track_5.bin",
                                                    "track_6.bin"}));
    EXPECT_EQ(test::ReadBytes(out + "/track_5.bin"), "edited by hand");
    EXPECT_EQ(test::ReadBytes(out + "/track_6.bin"), six);
    std::set<std::string> listed;
    const json manifest = json::parse(test::ReadBytes(out + "/manifest.json"));
    for (const json& t : manifest["tracks"]) listed.insert(t["file"].get<std::string>());
    EXPECT_EQ(listed, (std::set<std::string>{"track_0.bin", "track_1.bin", "track_2.bin",
                                             "track_3.bin"}));

    // Kept once, listed nowhere: the next run leaves them be, without a word.
    EXPECT_EQ(WriteOnlyAManifest(out, LongestManifest()), std::vector<std::string>{});
    EXPECT_TRUE(FilesIn(out).count("track_5.bin") && FilesIn(out).count("track_6.bin"));
}

// Only an entry of the manifest's own "tracks" list vouches for a file,
// even with the right digest: named anywhere else, the user's file stays.
TEST_F(ExtractTest, OnlyTheTracksListOfAManifestVouchesForAFile) {
    const std::string out = Path("songs");
    std::filesystem::create_directories(out);
    test::WriteBytes(out + "/track_5.bin", "the user's own");
    // One entry carrying the file's true digest; each case puts it somewhere else in the manifest.
    const std::string file = R"({"file": "track_5.bin", "sha256": ")" +
                             DigestOfFile(out + "/track_5.bin") + R"("})";
    struct Case {
        const char* name;
        std::string manifest;
        bool removed;
    } cases[] = {
        {"an entry of tracks", R"({"tracks": [)" + file + "]}", true},
        {"after other entries", R"({"game_file": {}, "tracks": [{}, )" + file + "]}", true},
        {"another list", R"({"songs": [)" + file + "]}", false},
        {"an object at the top", R"({"game_file": )" + file + "}", false},
        {"after the list", R"({"tracks": [], "game_file": )" + file + "}", false},
        {"inside an entry", R"({"tracks": [{"old": )" + file + "}]}", false},
        {"a list in the list", R"({"tracks": [[)" + file + "]]}", false},
        {"tracks one level down", R"({"table": {"tracks": [)" + file + "]}}", false},
        {"no digest", R"({"tracks": [{"file": "track_5.bin"}]})", false},
        {"two files in one entry",
         R"({"tracks": [{"file": "x.bin", )" + file.substr(1) + "]}", false},
    };
    // In the last case file.substr(1) drops the entry's opening brace, so one object names both
    // x.bin and track_5.bin.
    for (const Case& c : cases) {
        // The user's file is rewritten each time, since a case that removes it would leave none
        // for the next.
        test::WriteBytes(out + "/track_5.bin", "the user's own");
        test::WriteBytes(out + "/manifest.json", c.manifest);
        WriteOnlyAManifest(out, LongestManifest());
        // removed says whether this run should have taken the file away.
        EXPECT_EQ(!FilesIn(out).count("track_5.bin"), c.removed) << c.name;
    }
}

// A manifest larger than any this command writes, or with a longer line,
// is not its own: not read, and so nothing removed on its word.
TEST_F(ExtractTest, AManifestBeyondItsBoundsIsNotRead) {
    const std::string out = Path("songs");
    std::filesystem::create_directories(out);
    const std::string track = "bytes of a track";
    // The lambda writes the track before the manifest string is built, so the digest in it is of
    // the bytes on disk.
    const std::string manifest = "{\n  \"tracks\": [\n    {\"file\": \"track_5.bin\", \"sha256\": \"" +
                                 [&] {
                                     test::WriteBytes(out + "/track_5.bin", track);
                                     return DigestOfFile(out + "/track_5.bin");
                                 }() +
                                 "\"}\n  ]\n}\n";
    size_t longest = 0, from = 0;
    // longest is the length of the longest line without its newline.
    for (size_t nl; (nl = manifest.find('\n', from)) != std::string::npos; from = nl + 1)
        longest = std::max(longest, nl - from);
    struct Case {
        uint64_t bytes, line;
        bool removed;
    } cases[] = {
        {manifest.size(), longest, true},
        {manifest.size() - 1, longest, false},
        {manifest.size(), longest - 1, false},
    };
    // Bounds equal to the manifest's size and longest line let it be read. One less on either and
    // it is not read, so nothing is removed.
    for (const Case& c : cases) {
        test::WriteBytes(out + "/track_5.bin", track);
        test::WriteBytes(out + "/manifest.json", manifest);
        WriteOnlyAManifest(out, ManifestBounds{c.bytes, c.line});
        EXPECT_EQ(!FilesIn(out).count("track_5.bin"), c.removed) << c.bytes << " " << c.line;
    }
}

// The bounds hold every manifest this command can write: the longest path,
// and every number at its widest, for the largest table.
TEST(LongestManifest, HoldsTheLargestManifestThisCommandWrites) {
    ExtractPlan plan;
    // A 4000-byte directory part and a 255-byte name, made of bytes outside printable text, give
    // the longest path.
    plan.source.gameFile = std::string(4000, '\xFF') + "/" + std::string(255, '\x01');
    plan.source.tableOffset = UINT64_MAX;
    plan.source.layout = "b8,p16le,x255";
    plan.source.entries = kMaxTableEntries;
    plan.source.map = "nes:0xFFFFFFFF,0x10000,0x0";
    plan.source.header = UINT32_MAX;
    plan.source.version = "2.0.0";
    plan.fileSize = UINT64_MAX;
    TrackPiece p;
    // Every field of the piece is at its widest or most negative value, and both flags are on.
    p.number = -1000000;
    p.entry = UINT32_MAX;
    p.pointer = UINT32_MAX;
    p.bank = INT64_MIN;
    p.start = INT64_MIN;
    p.end = INT64_MAX;
    p.duplicate = p.hashed = true;
    p.duplicateOf = INT64_MIN;
    p.fileName = "track_-1000000.bin";
    const std::string bare = ManifestJson(plan);
    plan.pieces = {p};
    // The growth from bare to one is what one piece adds to the manifest.
    const std::string one = ManifestJson(plan);
    const ManifestBounds b = LongestManifest();
    // The byte bound must hold the bare manifest plus kMaxTableEntries such pieces.
    EXPECT_GE(b.bytes, bare.size() + uint64_t{kMaxTableEntries} * (one.size() - bare.size()));
    size_t from = 0;
    for (size_t nl; (nl = one.find('\n', from)) != std::string::npos; from = nl + 1)
        EXPECT_LE(nl - from, b.line);
    // And not so loose that a file of any size passes.
    EXPECT_LT(b.bytes, uint64_t{1} << 30);
}

// The temporary files of a run that was killed are removed by the next one,
// and nothing else that only looks like them.
TEST_F(ExtractTest, TheTemporaryFilesOfAKilledRunAreRemovedFirst) {
    // The child exits at once and is reaped, so its pid belongs to no running process.
    const pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);  // a process that no longer exists
    const std::string out = Path("songs");
    // A directory with a temporary-looking name, which the run leaves in place.
    std::filesystem::create_directories(out + "/.track.1.2.3.4.dir");
    const std::string dead = ".track." + std::to_string(child) + ".3fa9c01b2e.0.";
    // Names of the temporary form; the run removes all of them.
    const std::vector<std::string> left = {dead + "0", dead + "17", dead + "12903",
                                           ".track.1.ab.1f.2"};
    for (const std::string& name : left) test::WriteBytes(out + "/" + name, "half a track");
    // Names that depart from the form in their prefix, their count of fields or a field's content;
    // they stay.
    const std::vector<std::string> mine = {".track.notes", ".track." + std::to_string(child) + ".x.0.1",
                                           "track.1.2.3.4", ".track.1.2.3.4.5.6", ".track.1.2.3"};
    for (const std::string& name : mine) test::WriteBytes(out + "/" + name, "mine");
    // A link with a temporary name is neither removed nor followed.
    ASSERT_EQ(symlink("../elsewhere", (out + "/.track.9.9.9.9").c_str()), 0);

    WriteOnlyAManifest(out, LongestManifest());
    std::set<std::string> expected(mine.begin(), mine.end());
    // Besides the names that must stay, the run leaves only its manifest.
    expected.insert({".track.1.2.3.4.dir", ".track.9.9.9.9", "manifest.json"});
    EXPECT_EQ(FilesIn(out), expected);
}

}  // namespace
}  // namespace tc
