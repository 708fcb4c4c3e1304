// Outputs that never destroy, tried as a hostile user would: no input
// overwritten, no planted link followed, redirected streams kept, limits and
// signals met cleanly. Every case runs the real command.
#include <sys/file.h>
#include <sys/syscall.h>

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "../rom/noise_bytes.h"
#include "batch_test_support.h"
#include "rom/extract.h"

namespace tc::test {
namespace {

std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Every file of a folder tree with its bytes (links by their target).
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string path = entry.path().string();
        if (entry.is_symlink()) files[path] = "-> " + std::filesystem::read_symlink(path).string();
        else if (entry.is_regular_file()) files[path] = ReadBytes(path);
        else files[path] = "(folder or other)";
    }
    return files;
}

std::string HexSha256(const std::string& bytes) {
    Sha256Digest digest;
    EXPECT_TRUE(Sha256({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, digest));
    return HexDigest(digest);
}

// A LoROM game of four 32 KB banks; bank 02 holds at 10100 a table of
// `count` little-endian pointers 16 bytes apart from 8200: count - 1
// tracks of 16 bytes each.
std::string MakeGame(int count, uint32_t seed) {
    std::string rom = Noise(0x20000, seed);
    for (int k = 0; k < count; ++k) {
        const uint16_t p = static_cast<uint16_t>(0x8200 + 16 * k);
        rom[0x10100 + 2 * k] = static_cast<char>(p & 0xFF);
        rom[0x10101 + 2 * k] = static_cast<char>(p >> 8);
    }
    return rom;
}

const std::vector<std::string> kWorked = {"--base", "70000", "--strip", "8000", "--pointers",
                                          "80128A409F00"};

class SafeOutputs : public BatchCommand {
protected:
    void SetUp() override {
        BatchCommand::SetUp();
        rom = MakeGame(6, 99);
        WriteBytes(Path("game.sfc"), rom);
    }
    // The game's tracks extracted into songs/, held at its start for the
    // test to step; its standard error in err.txt.
    pid_t StartTracedExtraction() {
        Options traced;
        traced.traced = true;
        return Start(With(With({TC_REPORT_COMMAND}, Table(Path("game.sfc"))),
                          {"--extract", Path("songs"), "-o", "/dev/null"}),
                     traced, "/dev/null", Path("err.txt"));
    }
    static std::vector<std::string> Table(const std::string& romPath, int count = 6) {
        return {"--rom", romPath, "--table-at", "10100", "--count", std::to_string(count),
                "--map", "lorom:2"};
    }
    // A command line in the scratch folder, run by a shell with the command
    // as $0 (so "$0" in it is the command).
    Result Shell(const std::string& line, const char* shell = "/bin/sh") {
        Options o;
        o.cwd = dir;
        return Exec({shell, "-c", line, TC_REPORT_COMMAND}, o);
    }
    Result RunIn(std::vector<std::string> args, const std::string& stdinPath = "") {
        Options o;
        o.cwd = dir;
        o.stdinPath = stdinPath;
        return Run(std::move(args), o);
    }
    std::string rom;
};

// --- An output that is an input or another output: exit 2, one line
// naming both, nothing written and nothing changed. ---

struct ClashCase {
    const char* name;
    std::vector<std::string> args;  // TABLE: the game file's table options
    std::string message;            // the line after "tallocalc-report: "
    bool pointersOnStandardInput = false;
    friend void PrintTo(const ClashCase& c, std::ostream* os) { *os << c.name; }
};

class OutputClash : public SafeOutputs, public ::testing::WithParamInterface<ClashCase> {};

TEST_P(OutputClash, RefusedWithExit2AndNothingChanged) {
    const ClashCase& c = GetParam();
    WriteBytes(Path("p.txt"), "8012 8A40 9F00\n");
    ASSERT_EQ(link(Path("game.sfc").c_str(), Path("hard.sfc").c_str()), 0);
    ASSERT_EQ(symlink("game.sfc", Path("soft.svg").c_str()), 0);
    // A link through a folder that is not there yet.
    ASSERT_EQ(symlink("nd6/../game.sfc", Path("dl").c_str()), 0);
    WriteBytes(Path("a.txt"), "the user's own");
    ASSERT_EQ(link(Path("a.txt").c_str(), Path("b.svg").c_str()), 0);
    std::filesystem::create_directories(Path("sub"));
    // A folder an earlier run filled; the game file copied into it as one
    // of its tracks.
    ASSERT_EQ(Run(With(Table(Path("game.sfc")), {"--extract", Path("old")})).exit, 0);
    WriteBytes(Path("old/track_1.bin"), rom);
    const auto before = Snapshot(dir);

    std::vector<std::string> args;
    for (const std::string& a : c.args) {
        if (a == "TABLE") args = With(args, Table("game.sfc"));
        else if (a == "DIR") args.push_back(dir);
        else args.push_back(a.rfind("DIR/", 0) == 0 ? dir + a.substr(3) : a);
    }
    const Result r = RunIn(args, c.pointersOnStandardInput ? Path("p.txt") : "");
    std::string message = c.message;
    for (size_t at; (at = message.find("DIR/")) != std::string::npos;)
        message.replace(at, 3, dir);
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.err, "tallocalc-report: " + message + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Snapshot(dir), before) << "every file as it was, nothing new";
}

const std::string kAnother = "; give another name";

INSTANTIATE_TEST_SUITE_P(
    Outputs, OutputClash,
    ::testing::Values(
        ClashCase{"GameFileAsReport", {"TABLE", "-o", "game.sfc"},
                  "-o 'game.sfc' is the game file --rom 'game.sfc'" + kAnother},
        ClashCase{"GameFileByItsFullPath", {"TABLE", "-o", "DIR/game.sfc"},
                  "-o 'DIR/game.sfc' is the game file --rom 'game.sfc'" + kAnother},
        ClashCase{"GameFileAsPicture", {"TABLE", "--plot", "game.sfc"},
                  "--plot 'game.sfc' is the game file --rom 'game.sfc'" + kAnother},
        ClashCase{"GameFileThroughAHardLink", {"TABLE", "-o", "hard.sfc"},
                  "-o 'hard.sfc' is the game file --rom 'game.sfc'" + kAnother},
        ClashCase{"GameFileThroughASymbolicLink", {"TABLE", "--plot", "soft.svg"},
                  "--plot 'soft.svg' is the game file --rom 'game.sfc'" + kAnother},
        ClashCase{"PointerFileAsReport", {"--base", "0", "--strip", "0", "-o", "p.txt", "p.txt"},
                  "-o 'p.txt' is the pointer file 'p.txt'" + kAnother},
        ClashCase{"PointerFileAsPicture",
                  {"--base", "0", "--strip", "0", "--pointers-file", "p.txt", "--plot", "p.txt"},
                  "--plot 'p.txt' is the pointer file 'p.txt'" + kAnother},
        ClashCase{"StandardInputAsReport", {"--base", "0", "--strip", "0", "-o", "p.txt", "-"},
                  "-o 'p.txt' is standard input" + kAnother, true},
        ClashCase{"OneNewFileTwice", {"TABLE", "-o", "x.txt", "--plot", "x.txt"},
                  "--plot 'x.txt' is the same file as -o 'x.txt'" + kAnother},
        ClashCase{"OneNewFileSpelledTwoWays", {"TABLE", "-o", "x.txt", "--plot", "./sub/../x.txt"},
                  "--plot './sub/../x.txt' is the same file as -o 'x.txt'" + kAnother},
        ClashCase{"StandardOutputTwice", {"TABLE", "--plot", "/dev/stdout"},
                  "--plot '/dev/stdout' is the same file as standard output" + kAnother},
        ClashCase{"TrackFileOfANewFolder",
                  {"TABLE", "--extract", "songs", "--plot", "songs/track_3.bin"},
                  "--plot 'songs/track_3.bin' is a track file of --extract 'songs'" + kAnother},
        ClashCase{"ManifestOfANewFolder",
                  {"TABLE", "--extract", "a/songs", "-o", "a/songs/manifest.json"},
                  "-o 'a/songs/manifest.json' is the manifest of --extract 'a/songs'" + kAnother},
        ClashCase{"TrackFileOfAFolderThere",
                  {"TABLE", "--extract", "DIR/old", "-o", "old/track_0.bin"},
                  "-o 'old/track_0.bin' is a track file of --extract 'DIR/old'" + kAnother},
        ClashCase{"TheFolderItself", {"TABLE", "--extract", "songs", "-o", "songs"},
                  "-o 'songs' is the folder of --extract 'songs'" + kAnother},
        // Through the folder --extract is about to make, as the kernel
        // will find it once it is made.
        ClashCase{"GameFileThroughTheNewFolder",
                  {"TABLE", "--extract", "newdir", "-o", "newdir/../game.sfc"},
                  "-o 'newdir/../game.sfc' is the game file --rom 'game.sfc'" + kAnother},
        ClashCase{"GameFileThroughNewFoldersAsPicture",
                  {"TABLE", "--extract", "nd1/nd2", "--plot", "nd1/nd2/../../game.sfc"},
                  "--plot 'nd1/nd2/../../game.sfc' is the game file --rom 'game.sfc'" + kAnother},
        ClashCase{"GameFileThroughALinkIntoTheNewFolder", {"TABLE", "--extract", "nd6", "-o", "dl"},
                  "-o 'dl' is the game file --rom 'game.sfc'" + kAnother},
        ClashCase{"ManifestSpelledThroughTheNewFolder",
                  {"TABLE", "--extract", "px", "-o", "px/../px/manifest.json"},
                  "-o 'px/../px/manifest.json' is the manifest of --extract 'px'" + kAnother},
        ClashCase{"TrackFileSpelledThroughTheNewFolder",
                  {"TABLE", "--extract", "py", "--plot", "py/../py/track_3.bin"},
                  "--plot 'py/../py/track_3.bin' is a track file of --extract 'py'" + kAnother},
        ClashCase{"ManifestOfAFolderSpelledAnotherWay",
                  {"TABLE", "--extract", "sub/../q", "-o", "./q/manifest.json"},
                  "-o './q/manifest.json' is the manifest of --extract 'sub/../q'" + kAnother},
        ClashCase{"OneFileInTheNewFolderTwice",
                  {"TABLE", "--extract", "nd", "-o", "nd/../nd/a.csv", "--plot", "nd/a.csv"},
                  "--plot 'nd/a.csv' is the same file as -o 'nd/../nd/a.csv'" + kAnother},
        ClashCase{"TwoNamesOfOneFile", {"TABLE", "-o", "a.txt", "--plot", "b.svg"},
                  "--plot 'b.svg' is the same file as -o 'a.txt'" + kAnother},
        ClashCase{"GameFileInTheFolderAsATrack",
                  {"--rom", "old/track_1.bin", "--table-at", "10100", "--count", "6", "--map",
                   "lorom:2", "--extract", "old"},
                  "old/track_1.bin is the game file --rom 'old/track_1.bin'" + kAnother}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SafeOutputs, StandardOutputThatIsTheGameFileIsRefused) {
    for (const std::string redirect : {">>", "1<>"}) {
        const Result r = Shell("exec \"$0\" --rom game.sfc --table-at 10100 --count 6 --map "
                               "lorom:2 " + redirect + " game.sfc");
        EXPECT_EQ(r.exit, 2) << redirect;
        EXPECT_EQ(r.err, "tallocalc-report: standard output is the game file --rom 'game.sfc'; "
                         "send it elsewhere\n");
        EXPECT_EQ(ReadBytes(Path("game.sfc")), rom) << redirect;
    }
}

// A descriptor or stream the shell opened on the game file, or on another
// output, is that file: refused as it is, whatever it was opened for.
TEST_F(SafeOutputs, StreamsOpenOnAnInputOrAnOutputAreThatFile) {
    WriteBytes(Path("x.txt"), "the user's own");
    const std::string table = " --rom game.sfc --table-at 10100 --count 6 --map lorom:2 ";
    struct Case {
        std::string line;
        std::string message;
    } cases[] = {
        {"-o /dev/fd/3 3< game.sfc", "-o '/dev/fd/3' is the game file --rom 'game.sfc'"},
        {"-o /proc/self/fd/3 3< game.sfc", "-o '/proc/self/fd/3' is the game file --rom 'game.sfc'"},
        {"-o /dev/stdin < game.sfc", "-o '/dev/stdin' is the game file --rom 'game.sfc'"},
        {"-o x.txt --plot /dev/stdout > x.txt", "--plot '/dev/stdout' is the same file as -o 'x.txt'"},
    };
    for (const Case& c : cases) {
        WriteBytes(Path("x.txt"), "the user's own");
        const Result r = Shell("exec \"$0\"" + table + c.line);
        EXPECT_EQ(r.exit, 2) << c.line;
        EXPECT_EQ(r.err, "tallocalc-report: " + c.message + "; give another name\n") << c.line;
        EXPECT_EQ(ReadBytes(Path("game.sfc")), rom) << c.line;
    }
    EXPECT_EQ(ReadBytes(Path("x.txt")), "") << "emptied by the shell's >, then left alone";
    EXPECT_EQ(Names(dir), (std::set<std::string>{"game.sfc", "x.txt"}));
}

// Paths through the folder --extract makes that name no other file are
// written where the kernel finds them; through a folder nobody makes, the
// path goes nowhere and says so.
TEST_F(SafeOutputs, PathsThroughTheNewFolderLeadWhereTheKernelFindsThem) {
    const Result r = RunIn(With(Table("game.sfc"), {"--extract", "nd", "-o", "nd/../report.txt",
                                                    "--plot", "nd/../nd/bank.svg"}));
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(ReadBytes(Path("report.txt")).substr(0, 8), "POINTERS");
    EXPECT_EQ(ReadBytes(Path("nd/bank.svg")).substr(0, 5), "<?xml");
    const Result nowhere = RunIn(With(Table("game.sfc"), {"--plot", "nd9/../game.sfc"}));
    EXPECT_EQ(nowhere.exit, 1);
    EXPECT_EQ(nowhere.err, "tallocalc-report: nd9/../game.sfc: No such file or directory\n");
    EXPECT_EQ(ReadBytes(Path("game.sfc")), rom);
}

// --- The extraction folder: written through its descriptor, never through
// a link in it, and left holding exactly what its manifest lists. ---

TEST_F(SafeOutputs, ALinkPlantedInTheFolderIsNeitherFollowedNorReplaced) {
    WriteBytes(Path("old.sfc"), MakeGame(6, 7));
    ASSERT_EQ(Run(With(Table(Path("old.sfc")), {"--extract", Path("songs")})).exit, 0);
    WriteBytes(Path("victim.txt"), "the user's own file");
    struct Case {
        const char* name;
        const char* target;
    } cases[] = {{"track_2.bin", "../victim.txt"},
                 {"manifest.json", "../victim.txt"},
                 {"track_4.bin", "../nowhere.txt"}};  // a link to nothing is not followed either
    for (const Case& c : cases) {
        const std::string planted = Path("songs/") + c.name;
        const std::string kept = ReadBytes(planted);
        std::filesystem::remove(planted);
        ASSERT_EQ(symlink(c.target, planted.c_str()), 0);
        const auto before = Snapshot(dir);
        const Result r = Run(With(Table(Path("game.sfc")), {"--extract", Path("songs"), "-o",
                                                            Path("report.txt"), "--plot",
                                                            Path("bank.svg")}));
        EXPECT_EQ(r.exit, 1) << c.name;
        EXPECT_EQ(r.err, "tallocalc-report: " + planted +
                             ": a symbolic link stands there; it is neither followed nor "
                             "replaced\n");
        EXPECT_EQ(Snapshot(dir), before) << "no file of the run written: " << c.name;
        std::filesystem::remove(planted);
        WriteBytes(planted, kept);
    }
    EXPECT_EQ(ReadBytes(Path("victim.txt")), "the user's own file");
    EXPECT_FALSE(std::filesystem::exists(Path("nowhere.txt")));
}

TEST_F(SafeOutputs, TheFolderItselfMayBeALinkToAFolder) {
    std::filesystem::create_directories(Path("real"));
    ASSERT_EQ(symlink("real", Path("songs").c_str()), 0);
    const Result r = Run(With(Table(Path("game.sfc")), {"--extract", Path("songs")}));
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(Path("songs")));
    EXPECT_EQ(ReadBytes(Path("real/track_0.bin")), rom.substr(0x10200, 16));
}

TEST_F(SafeOutputs, TheFolderHoldsExactlyWhatItsManifestListsAndTheUsersOwn) {
    WriteBytes(Path("big.sfc"), MakeGame(13, 5));
    ASSERT_EQ(Run(With(Table(Path("big.sfc"), 13), {"--extract", Path("songs")})).exit, 0);
    EXPECT_EQ(Names(Path("songs")).size(), 13u);  // 12 tracks and the manifest
    WriteBytes(Path("songs/notes.txt"), "mine");
    // The game file kept in the folder under a name the earlier run wrote.
    WriteBytes(Path("songs/track_11.bin"), rom);

    const Result r = Run(With(Table(Path("songs/track_11.bin"), 4), {"--extract", Path("songs")}));
    EXPECT_EQ(r.exit, 0) << r.err;
    const nlohmann::json manifest = nlohmann::json::parse(ReadBytes(Path("songs/manifest.json")));
    std::set<std::string> listed = {"manifest.json"};
    for (const auto& t : manifest["tracks"]) {
        listed.insert(t["file"].get<std::string>());
        EXPECT_EQ(t["sha256"], HexSha256(ReadBytes(Path("songs/") + t["file"].get<std::string>())));
    }
    std::set<std::string> expected = listed;
    expected.insert({"notes.txt", "track_11.bin"});  // the user's, and an input
    EXPECT_EQ(Names(Path("songs")), expected);
    EXPECT_EQ(listed, (std::set<std::string>{"manifest.json", "track_0.bin", "track_1.bin",
                                             "track_2.bin"}));
    EXPECT_EQ(ReadBytes(Path("songs/track_11.bin")), rom);
}

// The user edits tracks an earlier run cut out, or keeps a file of their
// own under a name a planted manifest lists: the next run keeps each, with
// one warning, and its manifest does not list them.
TEST_F(SafeOutputs, TracksTheUserEditedAreKeptWithAWarning) {
    WriteBytes(Path("big.sfc"), MakeGame(9, 5));
    ASSERT_EQ(RunIn(With(Table("big.sfc", 9), {"--extract", "songs"})).exit, 0);
    WriteBytes(Path("songs/track_5.bin"), "edited");
    std::string six = ReadBytes(Path("songs/track_6.bin"));
    six[0] ^= 1;
    WriteBytes(Path("songs/track_6.bin"), six);

    const Result r = RunIn(With(Table("big.sfc", 5), {"--extract", "songs", "-o", "/dev/null"}));
    EXPECT_EQ(r.exit, 0);
    const std::string why = ": not the bytes the earlier manifest lists, so it is kept; the new "
                            "manifest does not list it\n";
    EXPECT_EQ(r.err, "tallocalc-report: warning: songs/track_5.bin" + why +
                         "tallocalc-report: warning: songs/track_6.bin" + why);
    EXPECT_EQ(Names(Path("songs")),
              (std::set<std::string>{"manifest.json", "track_0.bin", "track_1.bin", "track_2.bin",
                                     "track_3.bin", "track_5.bin", "track_6.bin"}));
    EXPECT_EQ(ReadBytes(Path("songs/track_5.bin")), "edited");
    EXPECT_EQ(ReadBytes(Path("songs/track_6.bin")), six);
    const std::string manifest = ReadBytes(Path("songs/manifest.json"));
    EXPECT_EQ(manifest.find("track_5.bin"), std::string::npos);
    EXPECT_EQ(manifest.find("track_6.bin"), std::string::npos);

    // A manifest planted to name the user's own file.
    WriteBytes(Path("songs/track_99.bin"), "the user's own");
    nlohmann::json planted = nlohmann::json::parse(manifest);
    planted["tracks"].push_back({{"file", "track_99.bin"}, {"sha256", HexSha256("something else")}});
    WriteBytes(Path("songs/manifest.json"), planted.dump());
    const Result again = RunIn(With(Table("big.sfc", 5), {"--extract", "songs", "-o", "/dev/null"}));
    EXPECT_EQ(again.exit, 0);
    EXPECT_EQ(again.err, "tallocalc-report: warning: songs/track_99.bin" + why);
    EXPECT_EQ(ReadBytes(Path("songs/track_99.bin")), "the user's own");
}

// A run killed while its files are still temporary leaves them behind; the
// next run into the folder removes them before it writes its own.
TEST_F(SafeOutputs, TheNextRunRemovesWhatAKilledRunLeft) {
    // 1000 32-bit pointers to 16-byte tracks; the JSON of them is larger
    // than a pipe holds, so a run writing it into a FIFO nobody reads
    // waits there with every track file still temporary.
    std::string bytes = Noise(0x10000, 8);
    for (uint32_t k = 0; k < 1000; ++k) {
        const uint32_t p = 0x8000 + 16 * k;
        for (int b = 0; b < 4; ++b) bytes[4 * k + b] = static_cast<char>(p >> (8 * b));
    }
    WriteBytes(Path("many.bin"), bytes);
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    const int reader = open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const std::vector<std::string> args = {"--rom", "many.bin", "--table-at", "0", "--entry",
                                           "p32le", "--count", "1000", "--base", "0", "--strip",
                                           "0", "--format", "json", "--extract", "k9b"};
    Options o;
    o.cwd = dir;
    const pid_t pid = Start(With(With({TC_REPORT_COMMAND}, args), {"-o", "fifo"}), o);
    auto temporary = [&] {
        size_t n = 0;
        if (std::filesystem::exists(Path("k9b")))
            for (const std::string& name : Names(Path("k9b"))) n += name.rfind(".track.", 0) == 0;
        return n;
    };
    // 999 tracks and the manifest, all temporary: then it is stuck.
    for (int waited = 0; temporary() < 1000 && waited < 6000; ++waited) usleep(10000);
    ASSERT_EQ(temporary(), 1000u);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
    close(reader);
    EXPECT_EQ(Names(Path("k9b")).size(), 1000u) << "all of them left behind";

    const Result r = RunIn(With(args, {"-o", "/dev/null"}));
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(temporary(), 0u);
    EXPECT_EQ(Names(Path("k9b")).size(), 1000u) << "999 tracks and the manifest";
    EXPECT_TRUE(std::filesystem::exists(Path("k9b/manifest.json")));
}

TEST_F(SafeOutputs, ASecondRunIntoAFolderBeingWrittenFailsAtOnce) {
    ASSERT_EQ(Run(With(Table(Path("game.sfc")), {"--extract", Path("songs")})).exit, 0);
    const auto before = Snapshot(dir);
    const int held = open(Path("songs").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const Result r = Run(With(Table(Path("game.sfc")), {"--extract", Path("songs"), "-o",
                                                        Path("report.txt")}));
    close(held);
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "tallocalc-report: " + Path("songs") + " is being written by another run\n");
    EXPECT_EQ(Snapshot(dir), before);
}

// A run that makes the folder and is then turned away by the run that got
// the lock first must leave the folder to it: removing it, empty as it
// still is, made the other run fail to create its first file.
TEST_F(SafeOutputs, ARunTurnedAwayLeavesTheFolderItMadeToTheRunWithTheLock) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "system call numbers are read on x86-64 only";
#endif
    Stepped run(StartTracedExtraction());
    // Up to the return of the call that made the folder.
    bool made = false;
    while (!made && run.Step())
        made = (run.Call() == SYS_mkdir || run.Call() == SYS_mkdirat) &&
               std::filesystem::exists(Path("songs"));
    ASSERT_TRUE(made);
    // The other run: it has the folder open and locked.
    const int held = open(Path("songs").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    run.StepToTheEnd();
    ASSERT_TRUE(WIFEXITED(run.Status()));
    EXPECT_EQ(WEXITSTATUS(run.Status()), 1);
    EXPECT_EQ(ReadBytes(Path("err.txt")),
              "tallocalc-report: " + Path("songs") + " is being written by another run\n");
    struct stat st;
    ASSERT_EQ(fstat(held, &st), 0);
    EXPECT_GT(st.st_nlink, 0u) << "the folder the other run holds was removed";
    const int file = openat(held, "track_00.bin", O_WRONLY | O_CREAT | O_EXCL, 0644);
    EXPECT_GE(file, 0) << std::strerror(errno);
    if (file >= 0) close(file);
    close(held);
}

// The other way round: the run that made the folder gives up and removes it
// while this one, which has it open, waits for the lock. This one then
// starts over with a folder of its own instead of writing into nothing.
TEST_F(SafeOutputs, AFolderRemovedBeforeTheLockIsMadeAgain) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "system call numbers are read on x86-64 only";
#endif
    ASSERT_EQ(mkdir(Path("songs").c_str(), 0755), 0);
    Stepped run(StartTracedExtraction());
    bool atLock = false;
    while (!atLock && run.Step()) atLock = run.Call() == SYS_flock;
    ASSERT_TRUE(atLock);
    ASSERT_EQ(rmdir(Path("songs").c_str()), 0);
    run.StepToTheEnd();
    ASSERT_TRUE(WIFEXITED(run.Status()));
    EXPECT_EQ(WEXITSTATUS(run.Status()), 0) << ReadBytes(Path("err.txt"));
    EXPECT_TRUE(std::filesystem::exists(Path("songs/manifest.json")));
}

// Two runs of different games into one folder at the same moment: one may
// be turned away, and what is left is always one run's manifest with the
// files it lists.
TEST_F(SafeOutputs, RunsAtTheSameMomentLeaveAManifestThatMatchesItsFiles) {
    WriteBytes(Path("other.sfc"), MakeGame(60, 3));
    WriteBytes(Path("game.sfc"), MakeGame(60, 4));
    for (int round = 0; round < 15 && !HasFailure(); ++round) {
        Options o;
        std::vector<pid_t> pids;
        for (const char* game : {"game.sfc", "other.sfc"}) {
            std::vector<std::string> argv = With({TC_REPORT_COMMAND}, Table(Path(game), 60));
            argv = With(argv, {"--extract", Path("songs"), "-o", "/dev/null"});
            pids.push_back(Start(argv, o, "/dev/null", Path(std::string("err.") + game)));
        }
        for (pid_t pid : pids) {
            int status = 0;
            waitpid(pid, &status, 0);
            ASSERT_TRUE(WIFEXITED(status)) << round;
            EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1) << round;
        }
        for (const char* game : {"game.sfc", "other.sfc"}) {
            const std::string err = ReadBytes(Path(std::string("err.") + game));
            EXPECT_TRUE(err.empty() || err == "tallocalc-report: " + Path("songs") +
                                                  " is being written by another run\n")
                << err;
        }
        const nlohmann::json manifest = nlohmann::json::parse(ReadBytes(Path("songs/manifest.json")));
        std::set<std::string> listed = {"manifest.json"};
        for (const auto& t : manifest["tracks"]) {
            const std::string name = t["file"].get<std::string>();
            listed.insert(name);
            EXPECT_EQ(t["sha256"], HexSha256(ReadBytes(Path("songs/") + name))) << round;
        }
        EXPECT_EQ(Names(Path("songs")), listed) << round;
    }
}

// --- Streams the shell opened: written as they are. ---

TEST_F(SafeOutputs, NamedStreamsAreWrittenAsTheShellOpenedThem) {
    ASSERT_EQ(symlink("/dev/stdout", Path("out.link").c_str()), 0);
    const std::string golden = Golden("worked_example.txt");
    ASSERT_EQ(Run(With(kWorked, {"--plot", Path("ref.svg")})).exit, 0);
    const std::string svg = ReadBytes(Path("ref.svg"));
    const std::string args = "--base 70000 --strip 8000 --pointers 80128A409F00 ";
    struct Case {
        std::string line;
        std::string added;  // what lands in log after its first line
    } cases[] = {
        {"-o /dev/stdout >> log", golden},
        {"-o /dev/fd/1 >> log", golden},
        {"-o /proc/self/fd/1 >> log", golden},
        {"-o out.link >> log", golden},
        {"-o /dev/fd/3 3>> log", golden},
        {"-o /dev/null --plot /dev/stderr 2>> log", svg},
        {"--plot /dev/stdout -o /dev/fd/4 4>/dev/null >> log", svg},
    };
    for (const Case& c : cases) {
        WriteBytes(Path("log"), "before\n");
        struct stat st;
        ASSERT_EQ(stat(Path("log").c_str(), &st), 0);
        const Result r = Shell("exec \"$0\" " + args + c.line);
        EXPECT_EQ(r.exit, 0) << c.line << "\n" << r.err;
        EXPECT_EQ(ReadBytes(Path("log")), "before\n" + c.added) << c.line;
        struct stat after;
        ASSERT_EQ(stat(Path("log").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, st.st_ino) << "the shell's file, not a new one: " << c.line;
    }
    const Result piped = Shell("\"$0\" " + args + "-o /dev/stdout | cat > piped");
    EXPECT_EQ(piped.exit, 0);
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(ReadBytes(Path("piped")), golden);
    EXPECT_EQ(Names(dir), (std::set<std::string>{"game.sfc", "log", "out.link", "piped", "ref.svg"}))
        << "no temporary file anywhere";
}

TEST_F(SafeOutputs, ADescriptorNotOpenForWritingIsOneLine) {
    struct Case {
        const char* line;
        const char* shown;
    } cases[] = {{"-o /dev/fd/7", "/dev/fd/7"},
                 {"-o /dev/fd/3 3< game.sfc", "/dev/fd/3"},
                 {"--plot /proc/self/fd/9 9<&-", "/proc/self/fd/9"}};
    for (const Case& c : cases) {
        const Result r = Shell(std::string("exec \"$0\" --base 0 --strip 0 --pointers 8012 ") + c.line);
        EXPECT_EQ(r.exit, 1) << c.line;
        EXPECT_EQ(r.err, std::string("tallocalc-report: ") + c.shown + ": Bad file descriptor\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(ReadBytes(Path("game.sfc")), rom);
}

// --- Limits and signals. ---

TEST_F(SafeOutputs, AFileSizeLimitFailsCleanlyAndLeavesEveryEarlierFile) {
    WriteBytes(Path("old.sfc"), MakeGame(6, 7));
    const std::vector<std::string> outs = {"--end", "18000", "--extract", "songs", "-o",
                                           "report.json", "--format", "json", "--plot", "bank.svg"};
    ASSERT_EQ(RunIn(With(Table("old.sfc"), outs)).exit, 0);
    const auto before = Snapshot(dir);
    // The shell's own handling of SIGXFSZ: the command must not die of it.
    std::string line = "ulimit -f 8; exec \"$0\"";
    for (const std::string& a : With(Table("game.sfc"), outs)) line += " " + a;
    const Result r = Shell(line);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "tallocalc-report: songs/track_5.bin: File too large\n");
    EXPECT_EQ(Snapshot(dir), before) << "every earlier file as it was, nothing left behind";
}

// A reader that goes away ends the command as it ends cat: by SIGPIPE,
// without a word, and without leaving a temporary file; also when the
// parent ignores SIGPIPE.
TEST_F(SafeOutputs, AReaderThatGoesAwayEndsTheRunQuietly) {
    std::string pointers;
    for (int k = 0; k < 20000; ++k) pointers += "8000\n";
    WriteBytes(Path("many.txt"), pointers);
    for (const std::string& parent : {std::string(), std::string("trap '' PIPE; ")}) {
        const Result r = Shell(parent +
                                   "\"$0\" --base 0 --strip 0 --plot bank.svg many.txt 2>err | "
                                   "head -c 100 >/dev/null; echo \"${PIPESTATUS[0]}\"",
                               "/bin/bash");
        EXPECT_EQ(r.out, "141\n") << parent;
        EXPECT_EQ(ReadBytes(Path("err")), "") << parent;
        EXPECT_EQ(Names(dir), (std::set<std::string>{"err", "game.sfc", "many.txt"})) << parent;
    }
}

// Signals at random moments of a long extraction: whatever moment one
// comes, no temporary file is left and every name holds either the earlier
// run's file or this run's, whole.
TEST_F(SafeOutputs, SignalsAtRandomMomentsLeaveEachFileOldOrNew) {
    constexpr int kCount = 200;
    const std::string games[2] = {MakeGame(kCount, 11), MakeGame(kCount, 12)};
    WriteBytes(Path("a.sfc"), games[0]);
    WriteBytes(Path("b.sfc"), games[1]);
    auto Args = [&](int which, const std::string& folder, const std::string& report) {
        return With({TC_REPORT_COMMAND}, With(Table(Path(which ? "b.sfc" : "a.sfc"), kCount),
                                              {"--extract", Path(folder), "-o", Path(report),
                                               "--format", "json", "--plot", Path(folder + ".svg")}));
    };
    // The two whole runs, for reference.
    std::map<std::string, std::string> whole[2];
    for (int which : {0, 1}) {
        const std::string name = "ref" + std::to_string(which);
        std::vector<std::string> argv = Args(which, name, name + ".json");
        argv.erase(argv.begin());
        ASSERT_EQ(Run(argv).exit, 0);
        for (const std::string& f : Names(Path(name))) whole[which][f] = ReadBytes(Path(name + "/" + f));
        whole[which]["report"] = ReadBytes(Path(name + ".json"));
        whole[which]["svg"] = ReadBytes(Path(name + ".svg"));
    }
    // A moment is a count of system call stops: how many a whole run makes
    // (which also leaves a first set of files in place).
    Options traced;
    traced.traced = true;
    long stops = 0;
    {
        std::vector<std::string> argv = Args(0, "songs", "songs.json");
        Stepped run(Start(argv, traced));
        stops = run.StepToTheEnd();
        ASSERT_TRUE(WIFEXITED(run.Status()) && WEXITSTATUS(run.Status()) == 0);
        ASSERT_GT(stops, 400);
    }

    std::mt19937 rng(2024);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    int killed = 0;
    for (int round = 0; round < 200 && !HasFailure(); ++round) {
        const pid_t pid = Start(Args(round % 2, "songs", "songs.json"), traced);
        Stepped run(pid);
        // Now and then past the end of the run: the signal then finds
        // nothing to do.
        const long moment = std::uniform_int_distribution<long>(0, stops * 11 / 10)(rng);
        bool running = true;
        for (long k = 0; k < moment && running; ++k) running = run.Step();
        const int sig = signals[round % 3];
        int status = run.Status();
        if (running) {
            run.SignalAndLetGo(sig);
            waitpid(pid, &status, 0);
        }
        ASSERT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
                    (WIFSIGNALED(status) && WTERMSIG(status) == sig))
            << "round " << round << ", status " << status;
        killed += WIFSIGNALED(status);
        for (const std::string& f : Names(Path("songs"))) {
            ASSERT_TRUE(whole[0].count(f)) << "round " << round << ": left behind: " << f;
            const std::string bytes = ReadBytes(Path("songs/" + f));
            EXPECT_TRUE(bytes == whole[0][f] || bytes == whole[1][f]) << "round " << round << ": " << f;
        }
        const std::string report = ReadBytes(Path("songs.json")), svg = ReadBytes(Path("songs.svg"));
        EXPECT_TRUE(report == whole[0]["report"] || report == whole[1]["report"]) << round;
        EXPECT_TRUE(svg == whole[0]["svg"] || svg == whole[1]["svg"]) << round;
        std::set<std::string> expected = {"a.sfc", "b.sfc", "game.sfc", "songs", "songs.json",
                                          "songs.svg", "ref0", "ref1", "ref0.json", "ref1.json",
                                          "ref0.svg", "ref1.svg"};
        ASSERT_EQ(Names(dir), expected) << "round " << round << ": a temporary file left behind";
    }
    EXPECT_GT(killed, 20) << "the signals came too late to test anything";
}

// --- Checked before the work: a picture that cannot be written fails
// before any track is. ---

TEST_F(SafeOutputs, OutputsThatCannotBeMadeFailBeforeTheExtraction) {
    for (bool folderThere : {false, true}) {
        if (folderThere) {
            ASSERT_EQ(RunIn(With(Table("game.sfc"), {"--extract", "songs"})).exit, 0);
        }
        const auto before = Snapshot(dir);
        for (const std::vector<std::string>& outs :
             {std::vector<std::string>{"--plot", "nodir/bank.svg", "-o", "report.txt"},
              std::vector<std::string>{"--plot", "bank.svg", "-o", "nodir/report.txt"}}) {
            const Result r = RunIn(With(With(Table("game.sfc"), {"--extract", "songs"}), outs));
            EXPECT_EQ(r.exit, 1);
            const std::string bad = outs[1][0] == 'n' ? outs[1] : outs[3];
            EXPECT_EQ(r.err, "tallocalc-report: " + bad + ": No such file or directory\n");
            EXPECT_EQ(Snapshot(dir), before) << "no folder made, no track written";
        }
    }
}

// --- A file that cannot be made names the folder that refused it. ---

TEST_F(SafeOutputs, AFolderThatRefusesAFileIsNamed) {
    std::filesystem::create_directories(Path("locked"));
    chmod(Path("locked").c_str(), 0555);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {With(kWorked, {"-o", "locked/out.txt"}), "cannot create a file in locked: Permission denied"},
        {With(Table("game.sfc"), {"--plot", "locked/bank.svg"}),
         "cannot create a file in locked: Permission denied"},
        {With(Table("game.sfc"), {"--extract", "locked"}),
         "cannot create a file in locked: Permission denied"},
        {With(Table("game.sfc"), {"--extract", "locked/songs/"}),
         "cannot create a folder in locked: Permission denied"},
    };
    for (const Case& c : cases) {
        Options o;
        o.cwd = dir;
        o.asNobody = true;  // the superuser is refused nothing
        const Result r = Run(c.args, o);
        EXPECT_EQ(r.exit, 1);
        EXPECT_EQ(r.err, "tallocalc-report: " + c.message + "\n");
        EXPECT_EQ(Names(Path("locked")), std::set<std::string>{});
    }
}

// --- A game file is read only where it is needed. ---

TEST_F(SafeOutputs, AGigabyteGameFileCostsLittleMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's own memory would swamp the figure";
#endif
    // Sparse: a gigabyte that takes no room on the disk.
    const std::string table = MakeGame(16, 1).substr(0x10000, 0x8000);
    {
        const int fd = open(Path("huge.sfc").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t{1} << 30), 0);
        ASSERT_EQ(pwrite(fd, table.data(), table.size(), 0x10000), static_cast<ssize_t>(table.size()));
        close(fd);
    }
    const Result r = Run(With(Table(Path("huge.sfc"), 16),
                              {"--extract", Path("songs"), "--plot", Path("bank.svg"), "--format",
                               "json", "-o", Path("songs.json")}));
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_LT(r.maxRssKb, 50 * 1024) << "peak memory in KB";
    const nlohmann::json manifest = nlohmann::json::parse(ReadBytes(Path("songs/manifest.json")));
    EXPECT_EQ(manifest["game_file"]["size"], uint64_t{1} << 30);
    EXPECT_EQ(manifest["tracks"][3]["sha256"], HexSha256(table.substr(0x230, 16)));
}

}  // namespace
}  // namespace tc::test
