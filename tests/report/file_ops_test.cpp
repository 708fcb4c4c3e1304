/*
 * Exercises the report runtime's file statements through the ReportTest fixture: WriteItem's
 * 14-column print zones and CRLF line ends, ReadField's field splitting, ReadToEnd, which paths
 * OpenFile accepts, the numeric error each failure leaves, DeleteFiles' wildcard patterns, and
 * RunShellCommand's process and display handling. Each operation records an error that TakeError
 * returns and clears, and while one is pending, operations do nothing. Most behaviour is listed as
 * gtest value tables whose PrintTo and name generator report each case by its name. Tests that
 * need isolation, a hang limit or another user run inside InChild and report through the child's
 * return code.
 */
#include <dirent.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <thread>

#include "test_support.h"

namespace tc::test {
namespace {

using FileOps = ReportTest;

// ---------------------------------------------------------------- WriteItem

struct Item {
    std::string text;
    // When set, the item is followed by spaces up to the next 14-column zone boundary, always at
    // least one: 13 characters get one space, 14 characters get fourteen.
    bool zone;
    // When set, CRLF follows the item, after any zone padding, and the column count restarts at
    // zero.
    bool end;
};

struct WriteCase {
    const char* name;
    std::vector<Item> items;
    // Exact file contents expected once all items are written and the file is closed.
    std::string bytes;
    friend void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }
};

// Fixture that combines the ReportTest helpers with one WriteCase as the parameter.
class WriteItemTable : public ReportTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteItemTable, WritesExactBytes) {
    const WriteCase& c = GetParam();
    // Every case runs once with direct writes and once with gathered block writes, and both runs
    // must give identical bytes.
    for (bool block : {false, true}) {  // the batch command's blocks too
        SetBlockWrites(block);
        OpenFile(Path("out.txt"), FileMode::Output, 1);
        for (const Item& item : c.items) WriteItem(1, item.text, item.zone, item.end);
        CloseFile(1);
        // Block writes are switched off before checking, so later tests do not inherit them.
        SetBlockWrites(false);
        EXPECT_EQ(TakeError(), 0);
        EXPECT_EQ(ReadBytes(Path("out.txt")), c.bytes) << (block ? "in blocks" : "at once");
    }
}

// Returns n spaces, used to spell out zone padding in expected bytes.
const std::string S(int n) { return std::string(n, ' '); }

// Worked zones: 20 characters pass the boundary at 14, so 8 spaces reach 28, and "Y" plus 13
// spaces reach 42. An embedded CRLF counts as two columns, so "A\r\nB" is 4 columns and 10 spaces
// reach 14. Items without the zone flag add no spaces but the column keeps counting: AB, CD and E
// reach 5, then 9 spaces reach 14.
INSTANTIATE_TEST_SUITE_P(
    Bytes, WriteItemTable,
    ::testing::Values(
        WriteCase{"EmptyItemTakesAWholeZone", {{"", true, false}}, S(14)},
        WriteCase{"EmptyLine", {{"", false, true}}, "\r\n"},
        WriteCase{"ThirteenCharsOneSpace", {{"ABCDEFGHIJKLM", true, false}}, "ABCDEFGHIJKLM "},
        WriteCase{"FourteenCharsTakeTwoZones", {{"ABCDEFGHIJKLMN", true, false}},
                  "ABCDEFGHIJKLMN" + S(14)},
        WriteCase{"TwentySevenCharsOneSpace", {{std::string(27, 'x'), true, false}},
                  std::string(27, 'x') + " "},
        WriteCase{"LongItemPushesNextZone",
                  {{std::string(20, 'x'), true, false}, {"Y", true, false}, {"Z", false, true}},
                  std::string(20, 'x') + S(8) + "Y" + S(13) + "Z\r\n"},
        WriteCase{"TwoItemsOneLine", {{"AB", true, false}, {"C", false, true}},
                  "AB" + S(12) + "C\r\n"},
        WriteCase{"SpacesBeforeLineEnd", {{"AB", true, true}}, "AB" + S(12) + "\r\n"},
        WriteCase{"PlainItemsJoinAndZonesCountOn",
                  {{"AB", false, false}, {"CD", false, false}, {"E", true, false}, {"F", false, false}},
                  "ABCDE" + S(9) + "F"},
        WriteCase{"LineEndInsideTextKeepsCounting", {{"A\r\nB", true, false}, {"C", false, false}},
                  "A\r\nB" + S(10) + "C"},
        WriteCase{"LineEndResetsColumn", {{"ABC", false, true}, {"D", true, false}},
                  "ABC\r\nD" + S(13)},
        WriteCase{"BytesPassUnchanged", {{std::string("\xff\x00\x1a\n", 4), false, true}},
                  std::string("\xff\x00\x1a\n\r\n", 6)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- ReadField

struct Read {
    std::string field;
    // Error code TakeError must give right after this read, or 0 for none.
    int error;
};

struct ReadCase {
    const char* name;
    std::string bytes;
    std::vector<Read> reads;
    friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

class ReadFieldTable : public ReportTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadFieldTable, GivesFields) {
    const ReadCase& c = GetParam();
    WriteBytes(Path("in.txt"), c.bytes);
    OpenFile(Path("in.txt"), FileMode::Input, 1);
    ASSERT_EQ(TakeError(), 0);
    for (size_t k = 0; k < c.reads.size(); ++k) {
        // The field starts as "old", so a read that empties it at end of input (error 62) shows up
        // as "".
        std::string field = "old";
        ReadField(1, field);
        EXPECT_EQ(field, c.reads[k].field) << "read " << k;
        EXPECT_EQ(TakeError(), c.reads[k].error) << "read " << k;
    }
}

// Spaces and tabs are trimmed at both ends but kept inside. A comma or one line end (CRLF, LF, CR
// or LF CR) ends a field and is consumed with it, so CR CR and CRLF CRLF give an empty field
// between. A leading quote runs to the next quote or the end, keeping commas and line ends, and
// drops the text after it up to the separator. Byte 26 ends the input even inside quotes.
INSTANTIATE_TEST_SUITE_P(
    Fields, ReadFieldTable,
    ::testing::Values(
        ReadCase{"TrimsSpacesAndTabs", "  8012A \t \r\n", {{"8012A", 0}, {"", 62}}},
        ReadCase{"CommaEndsField", "80,12", {{"80", 0}, {"12", 0}, {"", 62}}},
        ReadCase{"InnerSpacesAndTabsStay", "\t 8 0\t1 ,x", {{"8 0\t1", 0}, {"x", 0}}},
        ReadCase{"QuotedKeepsCommaAndSkipsRest", "\"8012,34\"xyz\r\nNEXT",
                 {{"8012,34", 0}, {"NEXT", 0}}},
        ReadCase{"QuotedKeepsLineEnds", "  \"a\r\nb \" ,c", {{"a\r\nb ", 0}, {"c", 0}}},
        ReadCase{"UnclosedQuoteRunsToEnd", "\"ab,cd\r\n", {{"ab,cd\r\n", 0}, {"", 62}}},
        ReadCase{"QuoteNotFirstIsOrdinary", "a\"b\",c", {{"a\"b\"", 0}, {"c", 0}}},
        ReadCase{"Byte26FirstIsEnd", "\x1a" "8012", {{"", 62}, {"", 62}}},
        ReadCase{"Byte26EndsInput", "8012\x1a" "34", {{"8012", 0}, {"", 62}}},
        ReadCase{"Byte26EndsQuotedField", "\"ab\x1a" "cd\"", {{"ab", 0}, {"", 62}}},
        ReadCase{"EmptyFile", "", {{"", 62}}},
        ReadCase{"SpacesAndTabsOnly", " \t  ", {{"", 62}}},
        ReadCase{"EmptyFirstLine", "\r\n1234", {{"", 0}, {"1234", 0}}},
        ReadCase{"LineEndsCrLf", "AB\r\nCD", {{"AB", 0}, {"CD", 0}}},
        ReadCase{"LineEndsLf", "AB\nCD", {{"AB", 0}, {"CD", 0}}},
        ReadCase{"LineEndsCr", "AB\rCD", {{"AB", 0}, {"CD", 0}}},
        ReadCase{"LineEndsLfCr", "AB\n\rCD", {{"AB", 0}, {"CD", 0}}},
        ReadCase{"TwoCrAreTwoLineEnds", "AB\r\rCD", {{"AB", 0}, {"", 0}, {"CD", 0}}},
        ReadCase{"CrLfCrLfIsTwoLineEnds", "AB\r\n\r\nCD", {{"AB", 0}, {"", 0}, {"CD", 0}}},
        ReadCase{"EightBitBytes", std::string("\xff\x80,\x00z", 5),
                 {{"\xff\x80", 0}, {std::string("\x00z", 2), 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Lengths on both sides of 65536, and one far larger, put the CRLF and the LF CR pair at different
// offsets from any read boundary. Each pair must still count as one line end, so the third field
// is "X" and not empty.
TEST_F(FileOps, ReadFieldTakesLongFieldsWholeAcrossReadChunks) {
    // Line ends split over the reader's chunks must still count as one.
    for (size_t length : {size_t{65535}, size_t{65536}, size_t{1} << 20}) {
        const std::string big(length, 'A');
        WriteBytes(Path("in.txt"), big + "\r\n" + big + "\n\rX");
        OpenFile(Path("in.txt"), FileMode::Input, 1);
        std::string a, b, c;
        ReadField(1, a);
        ReadField(1, b);
        ReadField(1, c);
        CloseFile(1);
        EXPECT_EQ(TakeError(), 0);
        EXPECT_EQ(a.size(), length);
        EXPECT_EQ(b.size(), length);
        EXPECT_EQ(c, "X") << length;
    }
}

TEST_F(FileOps, FailedReadKeepsTheCallersValue) {
    // Reading the start of a process's memory fails with EIO.
    OpenFile("/proc/self/mem", FileMode::Input, 1);
    ASSERT_EQ(TakeError(), 0);
    std::string field = "kept";
    // A failing read gives 75 and leaves the field untouched, unlike end of input, which empties
    // it.
    ReadField(1, field);
    EXPECT_EQ(TakeError(), 75);
    EXPECT_EQ(field, "kept");
}

TEST_F(FileOps, ReadToEndGivesEveryByteLeftLineEndsAndByte26Included) {
    // The remainder holds CRLF, byte 26, which ReadField would treat as the end, and over 200000
    // bytes, so ReadToEnd must read past all of them.
    const std::string rest = "b\r\nc\x1a" "d\n" + std::string(200000, 'e') + "\n\n";
    WriteBytes(Path("in.txt"), "a," + rest);
    OpenFile(Path("in.txt"), FileMode::Input, 1);
    std::string first, all = "old";
    ReadField(1, first);
    ReadToEnd(1, all);
    EXPECT_EQ(TakeError(), 0);
    EXPECT_EQ(first, "a");
    EXPECT_TRUE(all == rest) << all.size() << " bytes";
    // Nothing is left, so a second ReadToEnd gives error 62 and an emptied string.
    ReadToEnd(1, all);
    EXPECT_EQ(TakeError(), 62);
    EXPECT_EQ(all, "");
}

// ------------------------------------------------------ what may be opened

struct SourceCase {
    const char* name;
    // make creates the path under test. error is the child's expected result: 0 when the file
    // opens and its field reads back correctly, otherwise the error OpenFile left.
    void (*make)(const std::string& path);
    int error;
    friend void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }
};

class InputSources : public ReportTest, public ::testing::WithParamInterface<SourceCase> {};

// Anything but a regular file is refused at once: a FIFO without a writer
// would hold the open for ever, a device give endless bytes.
TEST_P(InputSources, OnlyARegularFileIsReadAndNothingWaits) {
    const SourceCase& c = GetParam();
    const std::string path = Path("Input.txt");
    c.make(path);
    // In a child that a hang cannot outlive.
    const int code = InChild([&]() -> int {
        // SIGALRM after 10 seconds ends a child stuck in open or read, so a hang fails the case
        // instead of stalling the suite.
        alarm(10);
        OpenFile(path, FileMode::Input, 1);
        const int error = TakeError();
        if (error) return error;
        std::string field;
        ReadField(1, field);
        // 99 marks an open that succeeded but read the wrong field or raised an error.
        return TakeError() == 0 && field == "80128A40" ? 0 : 99;
    });
    EXPECT_EQ(code, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, InputSources,
    ::testing::Values(
        SourceCase{"RegularFile", [](const std::string& p) { WriteBytes(p, "80128A40\r\n"); }, 0},
        SourceCase{"LinkToARegularFile",
                   [](const std::string& p) {
                       WriteBytes(p + ".real", "80128A40\r\n");
                       // A link to a regular file is followed and accepted like the file itself.
                       ASSERT_EQ(symlink((p + ".real").c_str(), p.c_str()), 0);
                   },
                   0},
        SourceCase{"FifoWithoutWriter",
                   [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, 68},
        SourceCase{"LinkToAnEndlessDevice",
                   [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }, 68},
        SourceCase{"Socket",
                   [](const std::string& p) {
                       // bind creates a socket entry at the path, and closing the descriptor
                       // leaves that entry for OpenFile to find.
                       const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
                       sockaddr_un address{};
                       address.sun_family = AF_UNIX;
                       // sun_path must also hold the terminating NUL that the memcpy below copies.
                       ASSERT_LT(p.size(), sizeof address.sun_path);
                       std::memcpy(address.sun_path, p.c_str(), p.size() + 1);
                       ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
                       close(fd);
                   },
                   68}),
    [](const auto& info) { return std::string(info.param.name); });

// Relative names resolve in the process's current folder. Once that folder is deleted, both modes
// report 76, the same code a missing folder gives in OpenErrors.
TEST_F(FileOps, NamesInARemovedCurrentFolderAreOnAMissingPath) {
    const auto start = std::filesystem::current_path();
    std::filesystem::create_directory(Path("gone"));
    std::filesystem::current_path(Path("gone"));
    std::filesystem::remove(Path("gone"));
    OpenFile("Input.txt", FileMode::Input, 1);
    const int input = TakeError();
    OpenFile("Game_1.txt", FileMode::Output, 1);
    const int output = TakeError();
    // The starting folder is restored before the checks, so later tests run in a folder that
    // exists.
    std::filesystem::current_path(start);
    EXPECT_EQ(input, 76);
    EXPECT_EQ(output, 76);
}

TEST_F(FileOps, OutputRefusesALinkInTheNamesPlaceAndLeavesItsTargetAlone) {
    WriteBytes(Path("precious.txt"), "precious");
    ASSERT_EQ(symlink(Path("precious.txt").c_str(), Path("Game_1.txt").c_str()), 0);
    ASSERT_EQ(symlink(Path("absent.txt").c_str(), Path("Game_2.txt").c_str()), 0);
    // Output mode refuses a symbolic link as the final name with 70, whether its target exists or
    // not. It neither writes through the link nor creates the target.
    OpenFile(Path("Game_1.txt"), FileMode::Output, 1);
    EXPECT_EQ(TakeError(), 70);
    OpenFile(Path("Game_2.txt"), FileMode::Output, 1);
    EXPECT_EQ(TakeError(), 70);
    EXPECT_EQ(ReadBytes(Path("precious.txt")), "precious");
    EXPECT_FALSE(std::filesystem::exists(Path("absent.txt"))) << "a dangling link made its target";
    // A link further up the path is the user's own folder layout.
    std::filesystem::create_directory(Path("real"));
    ASSERT_EQ(symlink(Path("real").c_str(), Path("linked").c_str()), 0);
    // A link in a parent folder is followed as usual, so the file lands in real.
    OpenFile(Path("linked/Game_1.txt"), FileMode::Output, 1);
    WriteItem(1, "EOF", false, true);
    CloseFile(1);
    EXPECT_EQ(TakeError(), 0);
    EXPECT_EQ(ReadBytes(Path("real/Game_1.txt")), "EOF\r\n");
}

// ------------------------------------------------------- file numbers, modes

TEST_F(FileOps, FileNumberAndModeErrors) {
    const std::string out = Path("out.txt"), in = Path("in.txt");
    WriteBytes(in, "x");
    std::string field = "old";

    // File number 0 is rejected with 52 before anything is created.
    OpenFile(out, FileMode::Output, 0);
    EXPECT_EQ(TakeError(), 52);
    EXPECT_FALSE(std::filesystem::exists(out));
    OpenFile(out, FileMode::Output, 1);
    // Number 1 is already open for output, so this second open gives 55 and leaves the output file
    // open; reading from it then gives 54.
    OpenFile(in, FileMode::Input, 1);
    EXPECT_EQ(TakeError(), 55);
    ReadField(1, field);
    EXPECT_EQ(TakeError(), 54);
    // Number 2 was never opened, so writing and reading give 52, while closing it is not an error.
    WriteItem(2, "x", false, false);
    EXPECT_EQ(TakeError(), 52);
    ReadField(2, field);
    EXPECT_EQ(TakeError(), 52);
    CloseFile(2);
    EXPECT_EQ(TakeError(), 0);

    // File numbers have no upper limit of their own.
    OpenFile(in, FileMode::Input, 2147483647);
    // Writing to a file opened for input gives 54, the same code as reading from one opened for
    // output.
    WriteItem(2147483647, "x", false, false);
    EXPECT_EQ(TakeError(), 54);
    ReadField(2147483647, field);
    EXPECT_EQ(field, "x");
    CloseFile(2147483647);
    CloseFile(1);
    // Only after both closes is number 1 free, so this open gives no 55.
    OpenFile(in, FileMode::Input, 1);  // the number is free again
    EXPECT_EQ(TakeError(), 0);
}

TEST_F(FileOps, PendingErrorMakesEveryOperationDoNothing) {
    const std::string out = Path("out.txt");
    OpenFile(out, FileMode::Output, 1);
    // With error 6 pending, each following call is skipped: nothing is written, no file is opened
    // or deleted, no command runs, and the close leaves file 1 open.
    RaiseError(6);
    WriteItem(1, "lost", false, true);
    OpenFile(Path("other.txt"), FileMode::Output, 2);
    DeleteFiles(out);
    RunShellCommand("touch '" + Path("shell.txt") + "'");
    CloseFile(1);
    // Taking the error clears it, so the later write works on the still-open file, and "lost"
    // never reaches it.
    EXPECT_EQ(TakeError(), 6);
    EXPECT_FALSE(std::filesystem::exists(Path("other.txt")));
    EXPECT_FALSE(std::filesystem::exists(Path("shell.txt")));
    ASSERT_TRUE(std::filesystem::exists(out));
    WriteItem(1, "kept", false, false);  // still open: the close did nothing
    CloseFile(1);
    EXPECT_EQ(ReadBytes(out), "kept");
}

// ------------------------------------------------------------ OpenFile itself

TEST_F(FileOps, OutputReplacesLongerFile) {
    WriteBytes(Path("out.txt"), std::string(1000, 'z'));
    // Output mode truncates, so the 1000 existing bytes are replaced by the 7 written.
    OpenFile(Path("out.txt"), FileMode::Output, 1);
    WriteItem(1, "short", false, true);
    CloseFile(1);
    EXPECT_EQ(ReadBytes(Path("out.txt")), "short\r\n");
}

TEST_F(FileOps, OutputModeIsEveryoneLessUmaskAndDescriptorClosesOnExec) {
    // The file is created with mode 0666 less the umask: removing 027 from 0666 gives 0640.
    const mode_t old = umask(027);
    OpenFile(Path("out.txt"), FileMode::Output, 1);
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(Path("out.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // Find our descriptor of the file and look at its flags.
    bool found = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(entry.path(), ec) != Path("out.txt")) continue;
        const int fd = std::stoi(entry.path().filename().string());
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
        found = true;
    }
    EXPECT_TRUE(found);
}

struct OpenCase {
    const char* name;
    std::string path;  // under the scratch folder
    FileMode mode;
    int error;
    friend void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }
};

class OpenErrors : public ReportTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenErrors, MapReasons) {
    const OpenCase& c = GetParam();
    // Input.txt is made a folder and plain a regular file, so cases can open a folder as a file or
    // use a file as a folder.
    std::filesystem::create_directory(Path("Input.txt"));
    WriteBytes(Path("plain"), "x");
    OpenFile(Path(c.path), c.mode, 1);
    EXPECT_EQ(TakeError(), c.error);
    // A failed open leaves number 1 unused, so writing to it gives 52.
    WriteItem(1, "x", false, false);  // no entry was made
    EXPECT_EQ(TakeError(), 52);
}

// A missing file gives 53. A missing folder, or a file where a folder should be, gives 76, and a
// folder where a file should be gives 70 in both modes. A backslash is an ordinary name character,
// so "nodir\x" is a missing file, not a missing folder.
INSTANTIATE_TEST_SUITE_P(
    Reasons, OpenErrors,
    ::testing::Values(OpenCase{"MissingFile", "none.txt", FileMode::Input, 53},
                      OpenCase{"MissingFolderInput", "nodir/Input.txt", FileMode::Input, 76},
                      OpenCase{"MissingFolderOutput", "nodir/Game_1.txt", FileMode::Output, 76},
                      OpenCase{"FileAsFolder", "plain/Input.txt", FileMode::Input, 76},
                      OpenCase{"FolderAsInputFile", "Input.txt", FileMode::Input, 70},
                      OpenCase{"FolderAsOutputFile", "Input.txt", FileMode::Output, 70},
                      OpenCase{"BackslashIsPartOfTheName", "nodir\\x", FileMode::Input, 53}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs body in a child as a user without root's overrides.
#define RUN_UNPRIVILEGED(body)                                                        \
    do {                                                                              \
        if (geteuid() == 0 && InChild([] { return BecomeNobody() ? 0 : 1; }) != 0)    \
            GTEST_SKIP() << "cannot switch to user nobody (65534) to test refusals";  \
        const int code = InChild([&]() -> int {                                       \
            if (geteuid() == 0 && !BecomeNobody()) return 98;                         \
            body                                                                      \
        });                                                                           \
        EXPECT_EQ(code, 0);                                                           \
    } while (0)

// Root ignores permission bits, so RUN_UNPRIVILEGED runs the body as user nobody when needed, and
// skips if that switch fails. The body counts mismatches and must return 0.
TEST_F(FileOps, RefusedAccessIs70) {
    std::filesystem::create_directory(Path("ro"));
    WriteBytes(Path("ro/locked.txt"), "secret");
    WriteBytes(Path("ro/readonly.txt"), "old");
    // Mode 0 refuses reading, 0444 refuses writing, and 0555 on the folder refuses creating
    // entries in it.
    chmod(Path("ro/locked.txt").c_str(), 0);
    chmod(Path("ro/readonly.txt").c_str(), 0444);
    chmod(Path("ro").c_str(), 0555);
    RUN_UNPRIVILEGED({
        int fails = 0;
        OpenFile(Path("ro/new.txt"), FileMode::Output, 1);
        fails += TakeError() != 70;
        OpenFile(Path("ro/locked.txt"), FileMode::Input, 1);
        fails += TakeError() != 70;
        OpenFile(Path("ro/readonly.txt"), FileMode::Output, 1);
        fails += TakeError() != 70;
        return fails;
    });
    // Refused opens leave no trace: no file is created, and the read-only file is not truncated.
    EXPECT_FALSE(std::filesystem::exists(Path("ro/new.txt")));
    EXPECT_EQ(ReadBytes(Path("ro/readonly.txt")), "old");
}

// ---------------------------------------------------------- failed writes

TEST_F(FileOps, FullDeviceIs75AndLineStaysOpen) {
    // Every write to /dev/full fails, so each WriteItem reports 75 on its own, including one that
    // only ends the line.
    OpenFile("/dev/full", FileMode::Output, 1);
    ASSERT_EQ(TakeError(), 0);
    WriteItem(1, "AB", true, false);
    EXPECT_EQ(TakeError(), 75);
    WriteItem(1, "C", false, true);
    EXPECT_EQ(TakeError(), 75);
}

TEST_F(FileOps, AfterAFailedWriteZonesCountFromWhatWasWritten) {
    // A file size limit lets the write stop part-way; raising it again lets
    // the next statement continue the same line.
    const std::string out = Path("out.txt");
    const int code = InChild([&] {
        // Without ignoring SIGXFSZ, passing the size limit would kill the child instead of giving
        // a short write.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim;
        getrlimit(RLIMIT_FSIZE, &lim);
        const rlim_t old = lim.rlim_cur;
        // With 20 bytes allowed, the zoned item writes 14, and only 6 bytes of the next item fit.
        lim.rlim_cur = 20;
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 90;
        OpenFile(out, FileMode::Output, 1);
        WriteItem(1, "0123456789", true, false);  // 14 bytes, column 15
        if (TakeError() != 0) return 91;
        WriteItem(1, "ABCDEFGHIJ", false, true);  // only "ABCDEF" fits
        if (TakeError() != 75) return 92;
        lim.rlim_cur = old;
        setrlimit(RLIMIT_FSIZE, &lim);
        WriteItem(1, "X", true, false);  // column 21 -> zone at 29
        WriteItem(1, "Y", false, true);
        CloseFile(1);
        return TakeError() == 0 ? 0 : 93;
    });
    EXPECT_EQ(code, 0);
    // The failed item's CRLF was never written, so X continues the same line: 21 bytes, then 7
    // spaces reach the boundary at 28, then Y.
    EXPECT_EQ(ReadBytes(out), "0123456789    ABCDEFX" + S(7) + "Y\r\n");
}

TEST_F(FileOps, BlockWritesGiveTheSameBytesAndReportAFailedBlock) {
    SetBlockWrites(true);
    OpenFile(Path("out.txt"), FileMode::Output, 1);
    WriteItem(1, "AB", true, false);
    WriteItem(1, "C", false, true);
    // 40000 rows of 16 bytes each (3 characters, 11 spaces and CRLF) make 640000 bytes of gathered
    // output that must still match byte for byte.
    for (int k = 0; k < 40000; ++k) WriteItem(1, "row", true, true);
    CloseFile(1);
    EXPECT_EQ(TakeError(), 0);
    std::string expected = "AB" + S(12) + "C\r\n";
    for (int k = 0; k < 40000; ++k) expected += "row" + S(11) + "\r\n";
    EXPECT_EQ(ReadBytes(Path("out.txt")), expected);

    // With block writes the bytes meant for /dev/full are only gathered, so the write reports
    // nothing and the failure surfaces as 75 from CloseFile.
    OpenFile("/dev/full", FileMode::Output, 1);
    WriteItem(1, "AB", false, true);
    EXPECT_EQ(TakeError(), 0);  // still gathered
    CloseFile(1);
    EXPECT_EQ(TakeError(), 75);
    SetBlockWrites(false);
}

// ---------------------------------------------------------------- DeleteFiles

struct DeleteCase {
    const char* name;
    std::string pattern;  // under the scratch folder
    std::set<std::string> deleted;
    int error;
    friend void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.name; }
};

class DeleteTable : public ReportTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteTable, DeletesMatchingFiles) {
    const DeleteCase& c = GetParam();
    // The names with brackets and a backslash check that both are matched literally. link.txt is
    // made below as a link to the folder d.txt.
    const std::set<std::string> files = {"a.txt", "b.txt", "c.dat", ".hidden", "[ab].txt",
                                         "a\\b.txt", "link.txt"};
    for (const std::string& f : files)
        if (f != "link.txt") WriteBytes(Path(f), "x");
    std::filesystem::create_directory(Path("d.txt"));
    std::filesystem::create_directory_symlink(Path("d.txt"), Path("link.txt"));

    // Entries left in the scratch folder must equal the full set minus the case's deleted names,
    // with d.txt always remaining.
    DeleteFiles(Path(c.pattern));
    EXPECT_EQ(TakeError(), c.error);
    std::set<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        left.insert(e.path().filename().string());
    std::set<std::string> expected = files;
    expected.insert("d.txt");
    for (const std::string& f : c.deleted) expected.erase(f);
    EXPECT_EQ(left, expected);
}

// * and ? match any run of characters and any single character, including a leading dot, while
// brackets and backslash match only themselves. A link to a folder matches and is removed, but a
// folder never is. When nothing deletable matches, including under a missing folder, the error is
// 53.
INSTANTIATE_TEST_SUITE_P(
    Patterns, DeleteTable,
    ::testing::Values(
        DeleteCase{"OneFile", "c.dat", {"c.dat"}, 0},
        DeleteCase{"StarSkipsFolderButTakesLinkToIt", "*.txt",
                   {"a.txt", "b.txt", "[ab].txt", "a\\b.txt", "link.txt"}, 0},
        DeleteCase{"QuestionMarkIsOneCharacter", "?.txt", {"a.txt", "b.txt"}, 0},
        DeleteCase{"StarTakesDotFiles", "*", {"a.txt", "b.txt", "c.dat", ".hidden", "[ab].txt",
                                              "a\\b.txt", "link.txt"}, 0},
        DeleteCase{"BracketsAreLiteral", "[ab].txt", {"[ab].txt"}, 0},
        DeleteCase{"BackslashIsLiteral", "a\\b.txt", {"a\\b.txt"}, 0},
        DeleteCase{"MissingFile", "none.txt", {}, 53},
        DeleteCase{"NoMatch", "*.none", {}, 53},
        DeleteCase{"OnlyAFolderMatches", "d.tx?", {}, 53},
        DeleteCase{"MissingFolder", "nodir/*", {}, 53}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileOps, RefusedDeletionIs55) {
    std::filesystem::create_directory(Path("ro"));
    WriteBytes(Path("ro/dir.txt"), "x");
    // 0555 on the folder refuses removing its entries, which is reported as 55 and leaves the file
    // in place.
    chmod(Path("ro").c_str(), 0555);
    RUN_UNPRIVILEGED({
        DeleteFiles(Path("ro/dir.txt"));
        return TakeError() == 55 ? 0 : 1;
    });
    EXPECT_TRUE(std::filesystem::exists(Path("ro/dir.txt")));
}

// ----------------------------------------------------------- RunShellCommand

TEST_F(FileOps, ShellCommandRunsToItsEndWithEnvironmentAndFolder) {
    // The exported variable checks that the command inherits the environment. sleep 0.2 before the
    // writes checks that RunShellCommand waits for the command to finish, since the file is read
    // straight after.
    setenv("TC_SHELL_TEST", "v42", 1);
    const std::string out = Path("out.txt");
    RunShellCommand("sleep 0.2; printf '%s\\n' \"$TC_SHELL_TEST\" > '" + out + "'; pwd >> '" +
                    out + "'");
    EXPECT_EQ(TakeError(), 0);
    EXPECT_EQ(ReadBytes(out), "v42\n" + std::filesystem::current_path().string() + "\n");
}

TEST_F(FileOps, ShellCommandGetsNoDescriptorButTheStandardOnes) {
    const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int leak = dup2(devNull, 7);  // dup2 leaves it open across exec
    close(devNull);
    ASSERT_EQ(leak, 7);
    const std::string out = Path("out.txt");
    // $$ is the shell's own process, so the loop lists which of descriptors 0, 1, 2 and 7 it
    // holds; 7 must be closed before the command runs.
    RunShellCommand("for n in 0 1 2 7; do [ -e /proc/$$/fd/$n ] && echo $n; done > '" + out + "'");
    close(leak);
    EXPECT_EQ(ReadBytes(out), "0\n1\n2\n");
}

TEST_F(FileOps, ShellCommandLeavesFullScreenAndHoldsEvents) {
    SharedFlags& f = Flags();
    std::vector<int> requests;
    // Stands in for the event thread: it takes any pending display-mode request, resets it to -1,
    // then records and applies it.
    host.onSleep = [&] {  // the event thread's part
        const int want = f.requestedDisplayMode.exchange(-1);
        if (want >= 0) {
            requests.push_back(want);
            f.displayMode = want;
        }
    };
    // Starting in mode 2 lets the check see a switch to 0 during the command and back to 2 after
    // it.
    f.displayMode = 2;
    // The shell command waits on a FIFO until the watcher has seen the
    // hold, so the watcher cannot miss it however the threads are paced.
    const std::string fifo = Path("go");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> heldInWindow{false}, heldInFullScreen{false};
    std::thread watcher([&] {
        // Patience for a busy machine only: a hold that never comes fails.
        for (int k = 0; k < 20000 && !f.eventHold; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Records which display mode was current while events were held, then the write to the
        // FIFO releases the shell's read, even when no hold came.
        if (f.eventHold) (f.displayMode == 0 ? heldInWindow : heldInFullScreen) = true;
        WriteBytes(fifo, "go\n");
    });
    RunShellCommand("read line < '" + fifo + "'");
    watcher.join();
    // Mode 0 was requested before the command ran and mode 2 was restored afterwards, and the hold
    // ended before RunShellCommand returned.
    EXPECT_EQ(requests, (std::vector<int>{0, 2}));
    EXPECT_EQ(f.displayMode.load(), 2);
    EXPECT_FALSE(f.eventHold.load());
    EXPECT_TRUE(heldInWindow);
    EXPECT_FALSE(heldInFullScreen);
}

TEST_F(FileOps, ShellCommandDoesNotWaitForTheWindowAfterAStop) {
    Flags().displayMode = 1;
    // With a stop requested, RunShellCommand must return without waiting for any display-mode
    // request to be answered.
    Flags().stopRequested = true;  // the window side no longer answers
    RunShellCommand("true");
    EXPECT_EQ(TakeError(), 0);
}

}  // namespace
}  // namespace tc::test
