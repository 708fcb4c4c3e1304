/*
 * Runs the report command as a child process through posix_spawn, with standard output and error
 * sent to files in the test's directory, and compares the exit status and what it wrote with
 * golden text. Run puts the command's path first, while Exec spawns any argument list, so a shell
 * can stand in for the command. The tests cover output to the terminal, to a replaced file and
 * appended through a shell redirection, a pointer file, integer spellings of options, round
 * errors, unwritable outputs, a large table, usage refusals as a parameterized suite, and help and
 * version.
 */
#include <spawn.h>

#include "test_support.h"

// Declared so that the child gets this process's environment through posix_spawn.
extern char** environ;

namespace tc::test {
namespace {

// exit stays -1 when the spawn fails or the child does not exit normally, for example when a
// signal kills it.
struct Result {
    int exit = -1;
    std::string out, err;
};

// Runs the batch command with its output and errors caught in files.
class BatchCommand : public ReportTest {
protected:
    // posix_spawn takes a path, not a name searched in PATH, so the command's full path goes first
    // as argv[0].
    Result Run(std::vector<std::string> args, const std::string& stdoutPath = "") {
        args.insert(args.begin(), TC_REPORT_COMMAND);
        return Exec(args, stdoutPath);
    }
    // When stdoutPath is given, standard output goes there and r.out is left empty; the caller
    // reads that file itself, or cannot, as with /dev/full.
    Result Exec(std::vector<std::string> args, const std::string& stdoutPath = "") {
        const std::string outPath = stdoutPath.empty() ? Path("stdout") : stdoutPath;
        const std::string errPath = Path("stderr");
        std::vector<char*> argv;
        // argv points into the strings of args, so args must outlive the spawn; data() gives the
        // mutable char* the call needs.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // Descriptors 1 and 2 are opened in the child only, and truncated so that output from an
        // earlier run in the same test is not read back.
        posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid;
        Result r;
        if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
            int status;
            // WEXITSTATUS is read only after WIFEXITED, because it means nothing otherwise.
            waitpid(pid, &status, 0);
            r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&fa);
        if (stdoutPath.empty()) r.out = ReadBytes(outPath);
        r.err = ReadBytes(errPath);
        return r;
    }
};

// The worked example's arguments; tests extend copies of them through With, so this vector stays
// as it is.
const std::vector<std::string> kWorked = {"--base", "70000", "--strip", "8000", "--pointers",
                                          "80128A409F00"};

// args is taken by value, so the caller's vector, such as kWorked, is never changed.
std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST_F(BatchCommand, WorkedExampleOnStandardOutput) {
    const Result r = Run(kWorked);
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, Golden("worked_example.txt"));
}

TEST_F(BatchCommand, WorkedExampleIntoAFileReplacingIt) {
    // The file is filled in advance so that equality with the golden text shows its old content
    // was replaced and not kept around the report.
    WriteBytes(Path("Game_1.txt"), std::string(4000, '#'));
    const Result r = Run(With(kWorked, {"-o", Path("Game_1.txt")}));
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadBytes(Path("Game_1.txt")), Golden("worked_example.txt"));
}

TEST_F(BatchCommand, AppendsToRedirectedOutputWithoutTruncating) {
    // The log starts with a line, and afterwards it must still begin with it and have the report
    // after it, which fails if the command truncates its standard output.
    WriteBytes(Path("log"), "before\n");
    // The shell's ">>": standard output opened for appending.
    const Result r = Exec({"/bin/sh", "-c",
                          std::string("exec \"$0\" --base 70000 --strip 8000 --pointers "
                                      "80128A409F00 >> '") + Path("log") + "'",
                          TC_REPORT_COMMAND});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(ReadBytes(Path("log")), "before\n" + Golden("worked_example.txt"));
}

TEST_F(BatchCommand, PointersFileAsTheXLoad) {
    // Leading spaces, text after a comma, CRLF line ends and a second line, yet the test expects
    // the same report as --pointers 80128A409F00.
    WriteBytes(Path("Input.txt"), "  80128A409F00 ,ignored\r\nmore\r\n");
    Result r = Run({"--base", "70000", "--strip", "8000", "--pointers-file", Path("Input.txt")});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, Golden("worked_example.txt"));

    // A missing file leaves the answer "X", as a round does.
    r = Run({"--base", "70000", "--strip", "8000", "--pointers-file", Path("none.txt")});
    EXPECT_EQ(r.exit, 1);
    // Three error lines in order, each with a line and an error number; then exit 1 and the
    // no-tracks report.
    EXPECT_EQ(r.err,
              "line 67: error 53: File not found\n"
              "line 68: error 52: Bad file name or number\n"
              "line 223: error 9: Subscript out of range\n");
    EXPECT_EQ(r.out, Golden("no_tracks.txt"));
}

TEST_F(BatchCommand, OptionsAsTheRoundsAnswers) {
    // Mixes the --opt=value and --opt value forms, and the &H and &o prefixes in either case.
    const Result r = Run({"--base=70000", "--strip", "8000", "--pointers", "80128A409F00",
                          "--cntr-opt", "&H1", "--cntr-base=&o1", "--endian-opt", "0",
                          "--negfix", "-0"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, Golden("worked_example_hex_from_1.txt"));

    // Lowercase hex and an empty --strip, compared with their own golden report.
    const Result typed = Run({"--base", "7f000", "--strip", "", "--pointers", "80128a40"});
    EXPECT_EQ(typed.out, Golden("as_typed.txt"));
}

TEST_F(BatchCommand, IntegerSpellingsReachTheSettingsLine) {
    // Each spelling with the settings line it must give: -1, &HFFFF and &O177777 all give -1, so
    // hex and octal wrap as 16-bit; &h8000 gives -32768; empty, "-" and "&" alone give 0; a
    // positive value has a space where a sign would be.
    struct Case {
        const char* arg;
        const char* line;
    } cases[] = {{"-1", " Cntr opt = -1"},       {"&HFFFF", " Cntr opt = -1"},
                 {"&O177777", " Cntr opt = -1"}, {"&h8000", " Cntr opt = -32768"},
                 {"32767", " Cntr opt =  32767"}, {"", " Cntr opt =  0"},
                 {"-", " Cntr opt =  0"},        {"&", " Cntr opt =  0"}};
    for (const Case& c : cases) {
        const Result r = Run(With(kWorked, {"--cntr-opt", c.arg}));
        EXPECT_EQ(r.exit, 0) << c.arg;
        // Searched between CRLFs so that a longer line containing it cannot match.
        EXPECT_NE(r.out.find(std::string("\r\n") + c.line + "\r\n"), std::string::npos) << c.arg;
    }
}

TEST_F(BatchCommand, RoundErrorsGoToStandardErrorAndTheReportIsFinished) {
    // Thirteen hex digits, one more than in the worked example: the test expects error 9 on
    // standard error and exit 1, and still the whole worked report.
    const Result r = Run({"--base", "70000", "--strip", "8000", "--pointers", "80128A409F000"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "line 223: error 9: Subscript out of range\n");
    EXPECT_EQ(r.out, Golden("worked_example.txt"));
}

TEST_F(BatchCommand, UnwritableOutputIsReported) {
    // A missing directory gives error 76 first, and the command must not create that directory.
    Result r = Run(With(kWorked, {"-o", Path("nodir/Game_1.txt")}));
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err.rfind("line 155: error 76: Path not found\n", 0), 0u) << r.err;
    EXPECT_FALSE(std::filesystem::exists(Path("nodir")));

    // /dev/full opens but its writes fail for lack of space, so this reaches error 75, here
    // through -o and below through standard output.
    r = Run(With(kWorked, {"-o", "/dev/full"}));
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("error 75: Path/File access error\n"), std::string::npos) << r.err;

    r = Run(kWorked, "/dev/full");  // standard output on a full device
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("error 75: Path/File access error\n"), std::string::npos) << r.err;
}

TEST_F(BatchCommand, LargeTableComesOutWhole) {
    // More tracks than a 16-bit counter holds, through the block writer.
    std::string pointers;
    for (int k = 0; k < 40000; ++k) pointers += "8000";
    WriteBytes(Path("Input.txt"), pointers);
    const Result r = Run({"--base", "0", "--strip", "8000", "--pointers-file", Path("Input.txt")});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.err, "");
    // The expected tail: a row numbered 39998 in fixed-width columns, CRLF line ends and a closing
    // EOF line.
    const std::string lastRows = "0" + std::string(13, ' ') + "FFFFFFFF" + std::string(6, ' ') +
                                 " 39998" + std::string(8, ' ') + "FFFFFFFF\r\nEOF\r\n";
    // Checked first so that the subtraction in substr's start cannot wrap.
    ASSERT_GT(r.out.size(), lastRows.size());
    EXPECT_EQ(r.out.substr(r.out.size() - lastRows.size()), lastRows);
}

// mentions is text the error must contain; PrintTo makes gtest show the case's name rather than
// its raw bytes.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    const char* mentions;
    friend void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }
};

class BatchUsage : public BatchCommand, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(BatchUsage, RefusedWithExit2AndNothingWritten) {
    const UsageCase& c = GetParam();
    std::vector<std::string> args = c.args;
    // OUT becomes a path in the test directory, so that the test can check afterwards that no file
    // appeared there.
    for (std::string& a : args)
        if (a == "OUT") a = Path("out.txt");
    const Result r = Run(args);
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(Path("out.txt")));
}

// A valid start with output, base and strip; most cases add the one thing wrong to it.
const std::vector<std::string> kOk = {"-o", "OUT", "--base", "0", "--strip", "0"};

// The last argument names each instance after its name field, so a failure shows the case, such as
// NoStrip.
INSTANTIATE_TEST_SUITE_P(
    Errors, BatchUsage,
    ::testing::Values(
        UsageCase{"NoArguments", {}, "missing --base"},
        UsageCase{"NoStrip", {"-o", "OUT", "--base", "0", "--pointers", "8012"}, "missing --strip"},
        UsageCase{"NoPointers", kOk, "missing --pointers"},
        UsageCase{"BothPointerSources", With(kOk, {"--pointers", "1", "--pointers-file", "f"}),
                  "not both"},
        UsageCase{"OutOfRange", With(kOk, {"--pointers", "1", "--cntr-opt", "40000"}), "40000"},
        UsageCase{"LeadingZero", With(kOk, {"--pointers", "1", "--cntr-base", "01"}), "01"},
        UsageCase{"PlusSign", With(kOk, {"--pointers", "1", "--negfix", "+1"}), "+1"},
        UsageCase{"Space", With(kOk, {"--pointers", "1", "--endian-opt", " 1"}), "--endian-opt"},
        UsageCase{"HexTooLong", With(kOk, {"--pointers", "1", "--negfix", "&H00001"}), "&H00001"},
        UsageCase{"OctalTooBig", With(kOk, {"--pointers", "1", "--negfix", "&O200000"}), "&O200000"},
        UsageCase{"UnknownOption", With(kOk, {"--pointers", "1", "--frobnicate"}), "--frobnicate"},
        UsageCase{"StrayArgument", With(kOk, {"--pointers", "1", "extra"}), "extra"},
        UsageCase{"MissingValue", With(kOk, {"--pointers"}), "needs a value"},
        UsageCase{"GivenTwice", With(kOk, {"--pointers", "1", "--base", "1"}), "twice"},
        UsageCase{"EmptyOutputName", {"-o", "", "--base", "0", "--strip", "0", "--pointers", "1"},
                  "-o"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatchCommand, HelpAndVersion) {
    Result r = Run({"--help"});
    EXPECT_EQ(r.exit, 0);
    // rfind at position 0 checks that the text starts with the usage line.
    EXPECT_EQ(r.out.rfind("Usage: tallocalc-report ", 0), 0u);
    for (const char* option : {"--base", "--strip", "--pointers-file", "--cntr-opt", "--cntr-base",
                               "--endian-opt", "--negfix", "-o", "--version"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    r = Run({"--version"});
    EXPECT_EQ(r.exit, 0);
    // TC_VERSION is a string literal, joined to the expected line at compile time.
    EXPECT_EQ(r.out, "tallocalc-report (TalloCalc) " TC_VERSION "\n");
}

}  // namespace
}  // namespace tc::test
