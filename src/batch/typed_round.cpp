#include "batch/typed_round.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "batch/diagnostics.h"
#include "batch/pointer_input.h"
#include "calc/calc_state.h"
#include "calc/conversions.h"
#include "report/file_ops.h"
#include "report/pointer_load.h"
#include "report/report_writer.h"
#include "runtime/runtime.h"

namespace tc {

namespace {

// Error dialogs become lines on standard error, each answered Yes.
class LineHost final : public ConsoleHost {
public:
    bool reported = false;

    void Sleep(int ms) override {
        if (ms <= 0) std::this_thread::yield();
        else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    bool AskContinue(int error, int line) override {
        std::fprintf(stderr, "line %d: error %d: %s\n", line, error, ErrorWords(error));
        reported = true;
        return true;
    }
    [[noreturn]] void Critical(int number) override {
        Say(CriticalCaption(number) + ": " + CriticalText(number));
        std::_Exit(1);
    }
    void Tone(double, int) override {}
    void SetTitle(const std::string&) override {}
};

LineHost g_host;

// Statements 67..69 on a descriptor: standard input or a pipe that
// OpenFile, which takes regular files only, would refuse.
void LoadFromStream(const std::string& path, std::string& pointerText) {
    int fd = -1;
    std::string message;
    if (!OpenPointerInput(path, fd, message)) {
        Say(message);
        RaiseError(53);
    } else {
        OpenInputDescriptor(fd, 1);
        ClosePointerInput(path, fd);
    }
    StatementCheck(67);
    ReadField(1, pointerText);
    StatementCheck(68);
    CloseFile(1);
    StatementCheck(69);
}

// Standard input, a pipe, a socket or a terminal: read as it comes. Any
// other name goes to the round's own open, which takes regular files only.
bool IsStream(const std::string& path) {
    if (path == "-") return true;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return true;
    if (!S_ISCHR(st.st_mode)) return false;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const bool terminal = fd >= 0 && isatty(fd);
    if (fd >= 0) close(fd);
    return terminal;
}

}  // namespace

TypedRound RunTypedRound(const TypedRoundInput& in) {
    ResetRuntime();
    SetHost(&g_host);
    g_host.reported = false;

    // The round as the calculator runs it: arrays as at start-up, the
    // answers, the load, the two computing steps.
    CreateTables(1);
    CalcSettings& s = Settings();
    s = CalcSettings{};
    s.BaseOffset = in.base;
    s.StripAmt = in.strip;
    if (in.fromFile) {
        s.PointerText.assign(1, 'X');
        if (IsStream(in.pointersFile)) LoadFromStream(in.pointersFile, s.PointerText);
        else LoadPointerText(in.pointersFile, s.PointerText);
    } else {
        s.PointerText = in.pointerText;
    }
    s.CntrOpt = in.cntrOpt;
    s.CntrBase = in.cntrBase;
    s.EndianOpt = in.endianOpt;
    s.Negfix = in.negfix;

    SplitPointers();
    StatementCheck(80);
    ComputeTracks();
    StatementCheck(81);

    TypedRound round;
    const TrackTables& t = Tables();
    const int32_t n = UpperIndex();
    for (int32_t i = 1; i <= n; ++i) {
        round.pointers.push_back(static_cast<uint16_t>(HexToLong(t.PointerPieces[i])));
        round.starts.push_back(static_cast<uint32_t>(HexToLong(t.TrackStarts[i])));
    }
    ClearPendingError();
    round.reported = g_host.reported;
    return round;
}

bool WriteTypedReport(ByteSink& sink, std::string& message) {
    // The statement writer writes to a descriptor; an anonymous file in
    // memory takes its items, so that the real output sees one whole text.
    const int fd = memfd_create("tallocalc-report", MFD_CLOEXEC);
    if (fd < 0) {
        message = std::string("scratch space for the report: ") + std::strerror(errno);
        return false;
    }
    SetBlockWrites(true);
    WriteReportToDescriptor(fd);
    CloseAllFiles();
    bool ok = lseek(fd, 0, SEEK_SET) == 0;
    if (ok) {
        ok = ReadBlocks(
            fd, "scratch space for the report",
            [&](std::string_view block) {
                sink.Put(block);
                return true;
            },
            message);
    } else {
        message = std::string("scratch space for the report: ") + std::strerror(errno);
    }
    close(fd);
    return ok;
}

}  // namespace tc
