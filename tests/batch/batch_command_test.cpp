// The batch command as a user meets it: the real program, its streams,
// files and exit codes.
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "../rom/noise_bytes.h"
#include "batch_test_support.h"

namespace tc::test {
namespace {

// The worked example: three pointers, 8012, 8A40 and 9F00, with base 70000 and strip 8000. The
// --end test below shows where a pointer lands: 9F00 starts at 70000 + 9F00 - 8000 = 71F00.
const std::vector<std::string> kWorked = {"--base", "70000", "--strip", "8000", "--pointers",
                                          "80128A409F00"};

// What is left in the scratch folder besides the names given.
std::vector<std::string> Leftovers(const std::string& dir, std::vector<std::string> known) {
    // "stdout" and "stderr" always count as known, so files by those names are never reported as
    // leftovers.
    known.push_back("stdout");
    known.push_back("stderr");
    // Only names outside known are returned, in the directory's own order. An empty result means
    // nothing else was left in the folder.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        // filename() gives a path that converts to std::string on POSIX, so the find below
        // compares exact bytes.
        const std::string name = entry.path().filename();
        if (std::find(known.begin(), known.end(), name) == known.end()) left.push_back(name);
    }
    return left;
}

TEST_F(BatchCommand, WorkedExampleOnStandardOutput) {
    // The command runs once as is and once with --as-typed. For this input both must give the same
    // bytes, exit 0 and an empty standard error.
    for (bool typed : {false, true}) {
        const Result r = Run(typed ? With(kWorked, {"--as-typed"}) : kWorked);
        EXPECT_EQ(r.exit, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, Golden("worked_example.txt"));
    }
}

TEST_F(BatchCommand, WorkedExampleIntoAFileReplacingIt) {
    // The old file holds 4000 '#' bytes, more than the report. Any of them left after the report
    // would make the comparison with the golden file fail. Mode 0640 is set so the test can check
    // that it is kept.
    WriteBytes(Path("Game_1.txt"), std::string(4000, '#'));
    chmod(Path("Game_1.txt").c_str(), 0640);
    const Result r = Run(With(kWorked, {"-o", Path("Game_1.txt")}));
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadBytes(Path("Game_1.txt")), Golden("worked_example.txt"));
    struct stat st;
    ASSERT_EQ(stat(Path("Game_1.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file keeps its permissions";
    // Only Game_1.txt may remain in the folder: no temporary file of the output beside it.
    EXPECT_EQ(Leftovers(dir, {"Game_1.txt"}), std::vector<std::string>{});

    // A new file gets what the creation mask leaves of 0666, as with ">".
    const mode_t mask = umask(027);
    // With the mask 027, a new file gets 0666 & ~027 = 0640. umask returns the previous mask,
    // which is put back right after the run so later tests see the usual mask.
    Run(With(kWorked, {"-o", Path("new.txt")}));
    umask(mask);
    ASSERT_EQ(stat(Path("new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(BatchCommand, OutputThroughASymbolicLinkReplacesItsTarget) {
    WriteBytes(Path("target.txt"), "old");
    // The link's target is a relative name, so it resolves inside the scratch folder, where
    // target.txt was just written.
    ASSERT_EQ(symlink("target.txt", Path("link.txt").c_str()), 0);
    const Result r = Run(With(kWorked, {"-o", Path("link.txt")}));
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(ReadBytes(Path("target.txt")), Golden("worked_example.txt"));
    struct stat st;
    // lstat, unlike stat, does not follow the link. S_ISLNK therefore shows whether the link
    // itself survived rather than being replaced by a regular file.
    ASSERT_EQ(lstat(Path("link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link itself stays";
}

TEST_F(BatchCommand, AppendsToRedirectedOutputWithoutTruncating) {
    WriteBytes(Path("log"), "before\n");
    // The shell's ">>": standard output opened for appending.
    const Result r = Exec({"/bin/sh", "-c",
                           std::string("exec \"$0\" --base 70000 --strip 8000 --pointers "
                                       "80128A409F00 -o - >> '") +
                               Path("log") + "'",
                           TC_REPORT_COMMAND});
    // The command's path reaches the script as $0, and "-o -" sends the report to standard output,
    // which the shell opened with ">>". Expecting the old line followed by the whole report
    // catches both truncation and a write at offset 0.
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(ReadBytes(Path("log")), "before\n" + Golden("worked_example.txt"));
}

TEST_F(BatchCommand, PointersWrittenAsPeopleCopyThem) {
    const std::string golden = Golden("worked_example.txt");
    // Every spelling must parse to the same three pointers. They include spaced byte pairs,
    // comma-separated words, the 0x, 0X and $ prefixes, CR LF, tabs, blank edges, and prefixed
    // bytes with an empty item between two commas.
    for (const char* text : {"80 12 8A 40 9F 00", "8012,8A40,9F00", "0x8012 0X8A40 $9F00",
                             "\n 8012\r\n8a40\t9F00 \n", "$80 $12 0x8A 0x40,,9F 00"}) {
        const Result r = Run({"--base", "70000", "--strip", "8000", "--pointers", text});
        EXPECT_EQ(r.exit, 0) << text << "\n" << r.err;
        EXPECT_EQ(r.out, golden) << text;
    }
}

TEST_F(BatchCommand, PointersFileStandardInputAndOperand) {
    const std::string golden = Golden("worked_example.txt");
    WriteBytes(Path("pointers.txt"), "8012\n8A40\n9F00\n");
    const std::vector<std::string> base = {"--base", "70000", "--strip", "8000"};

    // The same pointers reach the command three ways: as a named file, as standard input through
    // "--pointers-file -", and as standard input through the operand "-". Run's second argument
    // names the file that standard input is read from.
    Result r = Run(With(base, {"--pointers-file", Path("pointers.txt")}));
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, golden);

    r = Run(With(base, {"--pointers-file", "-"}), Path("pointers.txt"));
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, golden);

    r = Run(With(base, {"-"}), Path("pointers.txt"));
    EXPECT_EQ(r.out, golden);

    // After "--" a name that looks like an option is a file.
    WriteBytes(Path("-p.txt"), "80128A409F00");
    // "-p.txt" is a relative name for the file written just above into the scratch folder. Without
    // "--" it would be parsed as an option.
    r = Run(With(base, {"-o", "-", "--", "-p.txt"}), "", dir);
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, golden);
}

TEST_F(BatchCommand, ReadsANamedPipe) {
    const std::string fifo = Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        // The writer waits 200 ms before writing, so the command is most likely already waiting on
        // the FIFO when the data comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        WriteBytes(fifo, "8012 8A40 9F00");
    });
    const Result r = Run({"--base", "70000", "--strip", "8000", "--pointers-file", fifo});
    // The thread is joined before the checks, so it has finished whatever the command's result
    // was.
    writer.join();
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, Golden("worked_example.txt"));
}

// A writer that opens the FIFO the moment the command has it open, and
// writes at once, always finds a reader there (a moment without one would
// end the writer with SIGPIPE).
TEST_F(BatchCommand, AWriterWhoComesEarlyToTheFifoAlwaysFindsAReader) {
    const std::string fifo = Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // With SIGPIPE ignored, a write that finds no reader fails with EPIPE and shows up in the
    // check below, instead of killing the test process. The old action is restored after the loop.
    const auto oldPipeAction = signal(SIGPIPE, SIG_IGN);
    // Forty rounds give a timing gap many chances to appear. The loop stops after the first
    // failing round, so one fault is not reported forty times.
    for (int round = 0; round < 40 && !HasFailure(); ++round) {
        const pid_t pid = Start({TC_REPORT_COMMAND, "--base", "70000", "--strip", "8000", "-o",
                                 Path("out.txt"), "--pointers-file", fifo});
        // Without a reader the open fails at once; it works from the
        // command's first open on.
        int w = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // A non-blocking open of a FIFO for writing fails with ENXIO while no process has it open
        // for reading. This loop spins until the command's open, or for at most 20 seconds. Any
        // other errno ends the loop and fails the assertion below.
        while ((w = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
               std::chrono::steady_clock::now() < deadline) {
        }
        ASSERT_GE(w, 0) << std::strerror(errno);
        // The 14 bytes go out the moment the open succeeds, so the write must still find the
        // reader whose presence let the open through.
        EXPECT_EQ(write(w, "8012 8A40 9F00", 14), 14) << "round " << round << ": "
                                                      << std::strerror(errno);
        // Closing the only writer gives the command end of file, after which it can finish and be
        // reaped.
        close(w);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
        EXPECT_EQ(ReadBytes(Path("out.txt")), Golden("worked_example.txt")) << "round " << round;
    }
    signal(SIGPIPE, oldPipeAction);
}

TEST_F(BatchCommand, PointersTypedAtATerminal) {
    // A pseudo-terminal, as when someone types the pointers and ends with
    // Ctrl-D: on standard input, and named as the pointers file.
    for (bool named : {false, true}) {
        // posix_openpt, grantpt and unlockpt make a pseudo-terminal pair. ptsname names the
        // terminal side, which the command reads, while the test types into the master side.
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        const std::string terminal = ptsname(master);
        Options o;
        // When named, standard input is /dev/null and the terminal path is the operand. Otherwise
        // standard input is the terminal itself and the operand "-" reads it.
        o.stdinPath = named ? "/dev/null" : terminal;
        const pid_t pid = Start({TC_REPORT_COMMAND, "--base", "70000", "--strip", "8000",
                                 named ? terminal : std::string("-")},
                                o, Path("out.txt"), Path("err.txt"));
        // Typed a line at a time; Ctrl-D at the start of a line ends the input.
        const std::string typed = "8012\n8A40 9F00\n\x04";
        // All the typing is written at once, and the terminal's line discipline hands it over a
        // line at a time. In canonical mode, \x04 at the start of a line makes the read return 0,
        // which the command must take as end of input.
        ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
        int status = 0;
        waitpid(pid, &status, 0);
        // The master side is closed only after the command has exited, since closing it earlier
        // would hang up the terminal the command reads.
        close(master);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadBytes(Path("err.txt"));
        EXPECT_EQ(ReadBytes(Path("out.txt")), Golden("worked_example.txt")) << named;
    }
}

TEST_F(BatchCommand, LargeTableComesOutWhole) {
    // More tracks than a 16-bit counter holds.
    std::string pointers;
    // With base 0 and strip 8000, 40000 copies of 8000 put every track at start 0, more tracks
    // than 32767.
    for (int k = 0; k < 40000; ++k) pointers += "8000";
    WriteBytes(Path("Input.txt"), pointers);
    // Only the tail of the output is compared: the last row, then the closing "EOF" line, each
    // ended by CR LF.
    const std::string lastRows = "0" + std::string(13, ' ') + "FFFFFFFF" + std::string(6, ' ') +
                                 " 39998" + std::string(8, ' ') + "FFFFFFFF\r\nEOF\r\n";
    for (bool typed : {false, true}) {
        std::vector<std::string> args = {"--base", "0", "--strip", "8000", "--pointers-file",
                                         Path("Input.txt")};
        if (typed) args.push_back("--as-typed");
        const Result r = Run(args);
        EXPECT_EQ(r.exit, 0);
        ASSERT_GT(r.out.size(), lastRows.size());
        EXPECT_EQ(r.out.substr(r.out.size() - lastRows.size()), lastRows);
        // Every start repeats the first: the report cannot say so, stderr does.
        if (!typed) {
            // Each track but the last has size = next start - 1 - start = 0 - 1 - 0 = -1. That
            // makes 39999 of the 40000 tracks run backwards, the first of them track 0. The
            // warning is checked only on the direct path.
            EXPECT_EQ(r.err,
                      "tallocalc-report: warning: 39999 tracks run backwards (first: track 0): "
                      "pointers out of order or repeated; --format csv or json flags them\n");
        }
    }
}

TEST_F(BatchCommand, ALargeReportIsTheRoundsReportWhole) {
    // Enough rows for the report to be formatted in chunks side by side:
    // every row differs, so a chunk out of place or lost shows.
    std::string pointers;
    uint32_t x = 12345;
    for (int k = 0; k < 70000; ++k) {
        // Each step multiplies and adds with 32-bit wraparound. The high 16 bits, as four
        // upper-case hex digits, become one pointer, so neighbouring rows differ.
        x = x * 1103515245 + 12345;
        char buf[8];
        std::snprintf(buf, sizeof buf, "%04X", (x >> 16) & 0xFFFF);
        pointers += buf;
    }
    WriteBytes(Path("Input.txt"), pointers);
    const std::vector<std::string> args = {"--base", "12345", "--strip", "8000", "--cntr-opt", "1",
                                           "--negfix", "1", "--pointers-file", Path("Input.txt")};
    // The same arguments run directly and as a round, so any chunk that is lost or out of place
    // makes the two texts differ.
    const Result direct = Run(args);
    const Result typed = Run(With(args, {"--as-typed"}));
    EXPECT_EQ(direct.exit, 0) << direct.err;
    EXPECT_EQ(typed.exit, 0) << typed.err;
    // More than 30 bytes a row on average shows that the rows were all written, not cut short.
    EXPECT_GT(direct.out.size(), 70000u * 30);
    // The texts are compared with == rather than EXPECT_EQ, so a failure prints one line instead
    // of two texts of over 2 MB each.
    EXPECT_TRUE(direct.out == typed.out) << "the direct report differs from the round's";
}

TEST_F(BatchCommand, TheRoundsAnswersReachTheReport) {
    // Each answer changes the report: its own golden file, as a round
    // writes it.
    struct Case {
        std::vector<std::string> args;
        const char* golden;
    } cases[] = {
        {{"--base", "70000", "--strip", "8000", "--pointers", "12804A8A009F", "--endian-opt", "1"},
         "worked_example_endian.txt"},
        {{"--base", "70000", "--strip", "8000", "--pointers", "80128A409F00", "--cntr-opt", "1",
          "--cntr-base", "1"},
         "worked_example_hex_from_1.txt"},
        {{"--base", "0", "--strip", "8000", "--pointers",
          "800080108020803080408050806080708080809080A080B0", "--cntr-opt", "-1", "--cntr-base",
          "5"},
         "count_hex_from_1.txt"},
        {{"--base", "0", "--strip", "8000", "--pointers", "90008800"}, "backwards_raw.txt"},
        {{"--base", "0", "--strip", "8000", "--pointers", "90008800", "--negfix", "1"},
         "backwards_fixed.txt"},
    };
    // Each case must exit 0 and match its own golden file byte for byte; the golden file's name
    // labels any failure.
    for (const Case& c : cases) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.exit, 0) << c.golden << ": " << r.err;
        EXPECT_EQ(r.out, Golden(c.golden)) << c.golden;
    }
}

TEST_F(BatchCommand, EndMakesTheLastPointerATrack) {
    // --end 0x72000 gives the last pointer an end. 9F00 starts at 71F00 and ends at 71FFF, one
    // below the --end value, so the new row's size reads 71FFF - 71F00 = FF.
    const Result r = Run(With(kWorked, {"--end", "0x72000"}));
    EXPECT_EQ(r.exit, 0) << r.err;
    std::string expected = Golden("worked_example.txt");
    const std::string row = "71F00         71FFF          2            FF\r\n";
    // The row goes before the last 5 bytes, the closing "EOF\r\n", so every line above it stays as
    // in the golden file.
    expected.insert(expected.size() - 5, row);
    EXPECT_EQ(r.out, expected);
}

// --- Files that cannot be read or written: one line, exit 1. ---

TEST_F(BatchCommand, UnreadablePointerSourcesAreOneLine) {
    // A real folder is created so that reading it fails as a directory, not as a missing file.
    mkdir(Path("folder").c_str(), 0755);
    struct Case {
        std::string file, message;
    } cases[] = {
        {Path("nosuch.txt"), Path("nosuch.txt") + ": No such file or directory"},
        {Path("folder"), Path("folder") + ": Is a directory"},
        {"/dev/zero", "/dev/zero: not a file, pipe or terminal; refused"},
    };
    // Each unreadable source must give exit 1, a single line on standard error and nothing on
    // standard output. /dev/zero is a character device, refused by its kind rather than read.
    for (const Case& c : cases) {
        const Result r = Run({"--base", "0", "--strip", "0", "--pointers-file", c.file});
        EXPECT_EQ(r.exit, 1) << c.file;
        EXPECT_EQ(r.err, "tallocalc-report: " + c.message + "\n");
        EXPECT_EQ(r.out, "");
    }
    // Standard input from /dev/zero is refused the same way and named "standard input".
    const Result r = Run({"--base", "0", "--strip", "0", "-"}, "/dev/zero");
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "tallocalc-report: standard input: not a file, pipe or terminal; refused\n");
}

TEST_F(BatchCommand, UnwritableOutputIsOneLine) {
    // The output's folder does not exist. The command must fail without creating it, which the
    // check on nodir below confirms.
    Result r = Run(With(kWorked, {"-o", Path("nodir/Game_1.txt")}));
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "tallocalc-report: " + Path("nodir/Game_1.txt") +
                         ": No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(Path("nodir")));

    // /dev/full accepts the open but fails every write with ENOSPC, so this error can only come at
    // write time.
    r = Run(With(kWorked, {"-o", "/dev/full"}));
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "tallocalc-report: /dev/full: No space left on device\n");

    r = Run(kWorked, "", "", "/dev/full");  // standard output on a full device
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "tallocalc-report: standard output: No space left on device\n");

    // The scratch folder itself is given as the output name.
    r = Run(With(kWorked, {"-o", dir}));
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "tallocalc-report: " + dir + ": Is a directory\n");
}

TEST_F(BatchCommand, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    WriteBytes(Path("out.txt"), "earlier report");
    // A file size limit makes the write fail part-way (EFBIG).
    std::string pointers;
    for (int k = 0; k < 5000; ++k) pointers += "8000";
    Options opts;
    // 5000 rows cannot fit in 4096 bytes, so writing the report runs into the limit part-way. The
    // error names the output file, not standard output.
    opts.fileSizeLimit = 4096;
    const Result r = Run({"--base", "0", "--strip", "0", "--pointers", pointers, "-o",
                          Path("out.txt")},
                         opts);
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "tallocalc-report: " + Path("out.txt") + ": File too large\n");
    // The old report must survive the failed run byte for byte.
    EXPECT_EQ(ReadBytes(Path("out.txt")), "earlier report");
    // Nothing besides out.txt may remain, so the temporary file must have been removed after the
    // failure.
    EXPECT_EQ(Leftovers(dir, {"out.txt"}), std::vector<std::string>{});
}

TEST_F(BatchCommand, ASignalLeavesNoTemporaryFile) {
    WriteBytes(Path("out.txt"), "earlier report");
    // The command waits on a FIFO for its pointers, with the output open.
    const std::string fifo = Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Each of the three signals gets a fresh run of the command.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        const pid_t pid = Start({TC_REPORT_COMMAND, "--base", "0", "--strip", "0", "-o",
                                 Path("out.txt"), "--pointers-file", fifo});
        // Open the writing end: the command is then past its open.
        const int w = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(w, 0);
        // Two hex digits are not a whole pointer, and the writing end stays open. The command
        // therefore keeps reading and never reaches end of file before the signal.
        ASSERT_EQ(write(w, "80", 2), 2);
        // The 100 ms give the command time to take in the two digits before it is killed.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(pid, sig);
        int status = 0;
        waitpid(pid, &status, 0);
        // The writing end is closed only after the command is reaped, so it can never see end of
        // file and finish normally.
        close(w);
        // The command must die by the very signal sent, not exit with a status. It must also leave
        // the old file untouched and no temporary file behind.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig;
        EXPECT_EQ(ReadBytes(Path("out.txt")), "earlier report");
        EXPECT_EQ(Leftovers(dir, {"out.txt", "fifo"}), std::vector<std::string>{}) << sig;
    }
}

TEST_F(BatchCommand, RunningOutOfMemoryIsOneLine) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#endif
    // Endless valid pointers from a pipe, under an address-space limit.
    const Result r = Exec({"/bin/sh", "-c",
                           "ulimit -v 200000; yes 8012 | \"$0\" --base 0 --strip 0 - >/dev/null",
                           TC_REPORT_COMMAND});
    // ulimit -v 200000 caps each child of the shell at 200000 KB of address space. yes feeds
    // "8012" lines without end, so the command must run out of memory and report it in one line
    // with exit 1.
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "tallocalc-report: out of memory\n");
}

TEST_F(BatchCommand, HelpAndVersion) {
    Result r = Run({"--help"});
    EXPECT_EQ(r.exit, 0);
    // rfind from position 0 can match only at the start, so this checks that the help begins with
    // the usage line.
    EXPECT_EQ(r.out.rfind("Usage: tallocalc-report ", 0), 0u);
    // Every option in the list must appear somewhere in the help text.
    for (const char* option :
         {"--base", "--strip", "--pointers-file", "--cntr-opt", "--cntr-base", "--endian-opt",
          "--negfix", "-o", "--version", "--format", "--sizes", "--end", "--as-typed", "--rom",
          "--table-at", "--lo-table", "--count", "--map", "--header", "--extract", "--plot"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    // -h must print exactly what --help prints, as -V must match --version below.
    EXPECT_EQ(Run({"-h"}).out, r.out);

    r = Run({"--version"});
    EXPECT_EQ(r.exit, 0);
    // TC_VERSION is a string literal, joined to the literals around it at compile time.
    EXPECT_EQ(r.out, "tallocalc-report (TalloCalc) " TC_VERSION "\n");
    EXPECT_EQ(Run({"-V"}).out, r.out);
}

TEST_F(BatchCommand, HelpThatCannotBeWrittenFails) {
    // Help sent to a full device must fail with exit 1 like any other output, rather than end with
    // 0 and nothing written.
    Result r = Run({"--help"}, "", "", "/dev/full");
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "tallocalc-report: standard output: No space left on device\n");
    // ">&-" starts the command with standard output closed, so writing the version fails with
    // EBADF.
    r = Exec({"/bin/sh", "-c", "exec \"$0\" --version >&-", TC_REPORT_COMMAND});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "tallocalc-report: standard output: Bad file descriptor\n");
}

// --- --as-typed: a round's answers exactly as a round takes them. ---

TEST_F(BatchCommand, AsTypedPointersFileIsTheXLoad) {
    // Leading spaces, text after the comma and every further line are ignored; only "80128A409F00"
    // is taken.
    WriteBytes(Path("Input.txt"), "  80128A409F00 ,ignored\r\nmore\r\n");
    Result r = Run({"--as-typed", "--base", "70000", "--strip", "8000", "--pointers-file",
                    Path("Input.txt")});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, Golden("worked_example.txt"));

    // Standard input is read the same way.
    r = Run({"--as-typed", "--base", "70000", "--strip", "8000", "-"}, Path("Input.txt"));
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, Golden("worked_example.txt"));

    // A missing file leaves the answer "X", as a round does.
    r = Run({"--as-typed", "--base", "70000", "--strip", "8000", "--pointers-file",
             Path("none.txt")});
    // A missing file gives three round errors on standard error and exit 1, yet the report with no
    // tracks is still written in full.
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err,
              "line 67: error 53: File not found\n"
              "line 68: error 52: Bad file name or number\n"
              "line 223: error 9: Subscript out of range\n");
    EXPECT_EQ(r.out, Golden("no_tracks.txt"));
}

TEST_F(BatchCommand, AsTypedOptionsAsTheRoundsAnswers) {
    // The round's spellings reach the report: the joined "--base=" form, &H hex, &o octal and
    // "-0". Together they give the same report as hex counting from 1.
    const Result r = Run({"--as-typed", "--base=70000", "--strip", "8000", "--pointers",
                          "80128A409F00", "--cntr-opt", "&H1", "--cntr-base=&o1", "--endian-opt",
                          "0", "--negfix", "-0"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, Golden("worked_example_hex_from_1.txt"));

    const Result typed =
        Run({"--as-typed", "--base", "7f000", "--strip", "", "--pointers", "80128a40"});
    EXPECT_EQ(typed.out, Golden("as_typed.txt"));
}

TEST_F(BatchCommand, AsTypedRoundErrorsGoToStandardErrorAndTheReportIsFinished) {
    const Result r =
        Run({"--as-typed", "--base", "70000", "--strip", "8000", "--pointers", "80128A409F000"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "line 223: error 9: Subscript out of range\n");
    EXPECT_EQ(r.out, Golden("worked_example.txt"));
}

TEST_F(BatchCommand, IntegerSpellingsReachTheSettingsLine) {
    struct Case {
        const char* arg;
        const char* line;
    } cases[] = {{"-1", " Cntr opt = -1"},       {"&HFFFF", " Cntr opt = -1"},
                 {"&O177777", " Cntr opt = -1"}, {"&h8000", " Cntr opt = -32768"},
                 {"32767", " Cntr opt =  32767"}, {"", " Cntr opt =  0"},
                 {"-", " Cntr opt =  0"},        {"&", " Cntr opt =  0"}};
    // &HFFFF and &O177777 are 16 set bits, read as -1, and &h8000 reads as -32768. An empty value,
    // a lone "-" and a lone "&" all read as 0. A value that is not negative is shown with a space
    // where the sign goes.
    for (const Case& c : cases) {
        const Result r = Run(With(kWorked, {"--cntr-opt", c.arg}));
        EXPECT_EQ(r.exit, 0) << c.arg;
        // The CR LF on both sides makes only a whole settings line match.
        EXPECT_NE(r.out.find(std::string("\r\n") + c.line + "\r\n"), std::string::npos) << c.arg;
    }
}

TEST_F(BatchCommand, HexOptionsShowTheirDigitsAsGiven) {
    // The prefixes 0x and $ are dropped, and the digits keep the case they were typed in: 7f000
    // stays lower case.
    const Result r = Run({"--base", "0x7f000", "--strip", "$8000", "--pointers", "8012"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("\r\n Base offset$ = 7f000\r\n Strip amt$ = 8000\r\n"),
              std::string::npos);
}

// --- Wrong usage and invalid input: exit 2, one line, nothing written. ---

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    std::string message;  // the whole line after "tallocalc-report: "
    // PrintTo lets gtest show a failing case by its name instead of dumping its bytes.
    friend void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }
};

// A LoROM game of four 32 KB banks stands at ROM for the cases that read one.
class BatchUsage : public BatchCommand, public ::testing::WithParamInterface<UsageCase> {
protected:
    void SetUp() override {
        BatchCommand::SetUp();
        // 0x20000 bytes is four banks of 0x8000 (32 KB), written afresh before each case.
        WriteBytes(Path("game.sfc"), Noise(0x20000, 99));
    }
};

TEST_P(BatchUsage, RefusedWithExit2AndNothingWritten) {
    const UsageCase& c = GetParam();
    std::vector<std::string> args = c.args;
    // The placeholders OUT and ROM become paths in this test's scratch folder, which does not
    // exist yet when the case list is built.
    for (std::string& a : args) {
        if (a == "OUT") a = Path("out.txt");
        if (a == "ROM") a = Path("game.sfc");
    }
    const Result r = Run(args);
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tallocalc-report: " + c.message + "\n");
    // After a refusal, not even the output file itself may exist.
    EXPECT_FALSE(std::filesystem::exists(Path("out.txt")));
    // Not even a temporary file of the output, made before the error came.
    EXPECT_EQ(Leftovers(dir, {"game.sfc"}), std::vector<std::string>{});
}

// These give an output, a base and a strip, so each case adds only the options it is about.
const std::vector<std::string> kOk = {"-o", "OUT", "--base", "0", "--strip", "0"};
const std::string kHexRule = "(1 to 8 hex digits, optionally after 0x, 0X or $)";

// Some refusals come only after the game file is read. Three 2-byte entries from 0x1FFFC reach
// 0x1FFFC + 6 - 1 = 0x20001, past 0x1FFFF, the last offset of a 0x20000-byte file, and an offset
// of 0x20000 itself lies just outside the file. The lambda names each test after its case, so
// names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, BatchUsage,
    ::testing::Values(
        UsageCase{"NoArguments", {}, "missing --pointers, --pointers-file or a table in --rom (try --help)"},
        UsageCase{"NoBase", {"--strip", "0", "--pointers", "8012"}, "missing --base (or --map) (try --help)"},
        UsageCase{"NoStrip", {"-o", "OUT", "--base", "0", "--pointers", "8012"},
                  "missing --strip (or --map) (try --help)"},
        UsageCase{"BothPointerSources", With(kOk, {"--pointers", "1", "--pointers-file", "f"}),
                  "--pointers and --pointers-file are both sources of pointers; give one"},
        UsageCase{"PointersAndAnArgument", With(kOk, {"--pointers", "1234", "p.txt"}),
                  "--pointers and the argument 'p.txt' are both sources of pointers; give one"},
        UsageCase{"ThreeSources",
                  With(kOk, {"--pointers", "1234", "--rom", "r", "--table-at", "0", "--count",
                             "1", "p.txt"}),
                  "--pointers, the argument 'p.txt' and --table-at are all sources of "
                  "pointers; give one"},
        UsageCase{"OutOfRange", With(kOk, {"--pointers", "1234", "--cntr-opt", "40000"}),
                  "--cntr-opt: '40000' is not a 16-bit integer answer (decimal -32768..32767, "
                  "&H with up to 4 hex digits, &O up to 177777)"},
        UsageCase{"PlusSign", With(kOk, {"--pointers", "1234", "--negfix", "+1"}),
                  "--negfix: '+1' is not a 16-bit integer answer (decimal -32768..32767, &H "
                  "with up to 4 hex digits, &O up to 177777)"},
        UsageCase{"UnknownOption", With(kOk, {"--pointers", "1234", "--frobnicate"}),
                  "unknown option '--frobnicate' (try --help)"},
        UsageCase{"StrayArguments", With(kOk, {"--pointers", "1234", "a", "b"}),
                  "unexpected argument 'b'"},
        UsageCase{"MissingValue", With(kOk, {"--pointers"}), "option --pointers needs a value"},
        UsageCase{"GivenTwice", With(kOk, {"--pointers", "1234", "--base", "1"}),
                  "option --base given twice"},
        UsageCase{"EmptyOutputName", {"-o", "", "--base", "0", "--strip", "0", "--pointers", "1234"},
                  "-o needs a file name"},
        UsageCase{"BaseNotHex", {"--base", "ZZ", "--strip", "0", "--pointers", "1234"},
                  "--base: 'ZZ' is not a hex number " + kHexRule},
        UsageCase{"BaseTooLong", {"--base", "0x123456789", "--strip", "0", "--pointers", "1234"},
                  "--base: '0x123456789' is not a hex number " + kHexRule},
        UsageCase{"StripEmpty", {"--base", "0", "--strip", "", "--pointers", "1234"},
                  "--strip: '' is not a hex number " + kHexRule},
        UsageCase{"PrefixAlone", {"--base", "0x", "--strip", "0", "--pointers", "1234"},
                  "--base: '0x' is not a hex number " + kHexRule},
        UsageCase{"LongValueIsCut",
                  {"--base", std::string(200, 'Z'), "--strip", "0", "--pointers", "1234"},
                  "--base: '" + std::string(60, 'Z') + "\xE2\x80\xA6' is not a hex number " + kHexRule},
        UsageCase{"BadFormat", With(kOk, {"--pointers", "1234", "--format", "xml"}),
                  "--format: 'xml' is not one of report, csv, tsv, json"},
        UsageCase{"SortedReport", With(kOk, {"--pointers", "1234", "--sizes", "sorted"}),
                  "--sizes sorted needs --format csv, tsv or json (the report keeps its own sizes)"},
        UsageCase{"EndNotHex", With(kOk, {"--pointers", "1234", "--end", "-1"}),
                  "--end: '-1' is not a hex number " + kHexRule},
        UsageCase{"EndAsTyped", With(kOk, {"--pointers", "1234", "--end", "1", "--as-typed"}),
                  "--end cannot be used with --as-typed"},
        UsageCase{"TableWithoutRom", With(kOk, {"--table-at", "10", "--count", "2"}),
                  "--table-at needs --rom FILE"},
        UsageCase{"CountOutOfRange", With(kOk, {"--rom", "r", "--table-at", "10", "--count", "1000001"}),
                  "--count: '1000001' is not a whole number from 1 to 1000000 (decimal, or "
                  "hex after 0x or $)"},
        UsageCase{"MapWithBase", {"--map", "lorom:2", "--base", "0", "--pointers", "8012"},
                  "--base: --map works out the base offset and strip amount; leave it out"},
        UsageCase{"ExtractWithoutRom", With(kOk, {"--pointers", "1234", "--extract", "d"}),
                  "--extract needs --rom FILE"},
        // Found once the game file is open, after the output's temporary file.
        UsageCase{"TablePastTheEnd",
                  {"-o", "OUT", "--rom", "ROM", "--table-at", "1FFFC", "--count", "3", "--map",
                   "lorom:2"},
                  "--table-at: 6 bytes from 0x1FFFC run to 0x20001, past the end of the game "
                  "file (size 0x20000, 131072 bytes)"},
        UsageCase{"OffsetBeyondTheFile",
                  {"-o", "OUT", "--rom", "ROM", "--table-at", "20000", "--count", "1", "--map",
                   "lorom:2"},
                  "--table-at: offset 0x20000 is not inside the game file (size 0x20000, "
                  "131072 bytes)"},
        UsageCase{"UntilNeverFound",
                  {"-o", "OUT", "--rom", "ROM", "--table-at", "1FFF0", "--until", "0x123456",
                   "--entry", "p24le", "--map", "lorom", "--format", "csv"},
                  "--until: no entry with the pointer 0x123456 from 0x1FFF0 to 0x1FFFE, the end "
                  "of the game file (size 0x20000, 131072 bytes)"},
        UsageCase{"TableAddressOutsideTheMap",
                  {"-o", "OUT", "--rom", "ROM", "--table-addr", "02:1000", "--count", "1",
                   "--map", "lorom:2"},
                  "--table-addr: '02:1000' lies outside the map's window"},
        UsageCase{"CountZero",
                  {"-o", "OUT", "--rom", "ROM", "--table-at", "0", "--count", "0", "--map",
                   "lorom:2"},
                  "--count: '0' is not a whole number from 1 to 1000000 (decimal, or hex after "
                  "0x or $)"},
        UsageCase{"MapWithStrip",
                  {"-o", "OUT", "--rom", "ROM", "--table-at", "0", "--count", "1", "--map",
                   "lorom:2", "--strip", "0"},
                  "--strip: --map works out the base offset and strip amount; leave it out"},
        UsageCase{"HeaderWithoutMap",
                  {"-o", "OUT", "--base", "0", "--strip", "0", "--pointers", "8012", "--header",
                   "200"},
                  "--header needs --map"},
        UsageCase{"SplitTableHalf",
                  {"-o", "OUT", "--rom", "ROM", "--lo-table", "0", "--count", "1", "--map",
                   "lorom:2"},
                  "--lo-table needs --hi-table"},
        UsageCase{"AmbiguousOption", With(kOk, {"--pointers", "1234", "--table-a", "0"}),
                  "option '--table-a' is ambiguous: it could be --table-at or --table-addr"},
        UsageCase{"NumbersForTheReport", With(kOk, {"--pointers", "1234", "--numbers", "hex"}),
                  "--numbers needs --format csv or tsv"}),
    [](const auto& info) { return std::string(info.param.name); });

struct InputCase {
    const char* name;
    std::string pointers;
    // The message is what follows the source's name and ": " on standard error.
    std::string message;
    friend void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }
};

class BatchInvalidPointers : public BatchCommand,
                             public ::testing::WithParamInterface<InputCase> {};

// The same text as an option, in a file and on standard input: each names
// its source, the line, the column and the character.
TEST_P(BatchInvalidPointers, RefusedWithWhereAndWhat) {
    const InputCase& c = GetParam();
    WriteBytes(Path("p.txt"), c.pointers);
    // An output file is named so the test can check that a refusal creates nothing.
    const std::vector<std::string> base = {"--base", "0", "--strip", "0", "-o", Path("out.txt")};
    struct Source {
        std::vector<std::string> args;
        std::string stdinPath, shown;
    } sources[] = {{{"--pointers", c.pointers}, "", "--pointers"},
                   {{"--pointers-file", Path("p.txt")}, "", Path("p.txt")},
                   {{"-"}, Path("p.txt"), "standard input"}};
    // Each source must report the same line, column and character, after its own name:
    // "--pointers", the file's path or "standard input".
    for (const Source& s : sources) {
        // An argument cannot hold a NUL byte.
        if (s.args[0] == "--pointers" && c.pointers.find('\0') != std::string::npos) continue;
        // The first two sources leave standard input empty; the third reads p.txt through it.
        const Result r = Run(With(base, s.args), s.stdinPath);
        EXPECT_EQ(r.exit, 2) << s.shown;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "tallocalc-report: " + s.shown + ": " + c.message + "\n");
        // Apart from p.txt, nothing may remain: neither out.txt nor its temporary file.
        EXPECT_EQ(Leftovers(dir, {"p.txt"}), std::vector<std::string>{}) << s.shown;
    }
}

// Columns start at 1. A byte that is no printable character, such as the NUL or the first byte of
// "\xC3\xA9", is shown as a hex byte. An eleven-digit token is neither 2 digits nor a multiple of
// 4. "80 12\n8A" gives 6 digits: one whole pointer and 2 digits of the next.
INSTANTIATE_TEST_SUITE_P(
    Pointers, BatchInvalidPointers,
    ::testing::Values(
        InputCase{"Letters", "8012XYZW9F00", "line 1, column 5: 'X' is not a hex digit"},
        InputCase{"ElevenDigits", "80128A409F0",
                  "line 1, column 1: a token of 11 hex digits; every token must have 2 (bytes) "
                  "or a multiple of 4 (pointers)"},
        InputCase{"OddBytes", "80 12\n8A",
                  "line 2, column 1: 6 hex digits do not make whole 4-digit pointers: the last "
                  "pointer, from here, has 2 digits"},
        InputCase{"DigitDropped", "8012 8A4 9F00 0",
                  "line 1, column 6: a token of 3 hex digits; expected a multiple of 4, as in "
                  "the first token"},
        InputCase{"WordAmongBytes", "80 12\r\n8A40\r\n",
                  "line 2, column 1: a token of 4 hex digits; expected 2, as in the first token "
                  "(bytes)"},
        InputCase{"SecondLine", "8012\n8A4G\n", "line 2, column 4: 'G' is not a hex digit"},
        InputCase{"PrefixInside", "80120x8A40", "line 1, column 6: 'x' is not a hex digit"},
        InputCase{"PrefixAlone", "8012 0x 8A40", "line 1, column 6: '0x' has no hex digits after it"},
        InputCase{"DollarAtEnd", "8012 $", "line 1, column 6: '$' has no hex digits after it"},
        InputCase{"Semicolon", "8012;8A40", "line 1, column 5: ';' is not a hex digit"},
        InputCase{"NulByte", std::string("8012\0", 5), "line 1, column 5: byte 0x00 is not a hex digit"},
        InputCase{"Utf8", "8012 \xC3\xA9", "line 1, column 6: byte 0xC3 is not a hex digit"},
        InputCase{"Minus", "-8012", "line 1, column 1: '-' is not a hex digit"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tc::test
