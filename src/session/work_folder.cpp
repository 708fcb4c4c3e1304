#include "session/work_folder.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "console/console.h"
#include "report/file_ops.h"
#include "runtime/runtime.h"
#include "session/session.h"
#include "session/statement.h"

namespace tc {

namespace {

// The scratch file lives in a folder of its own that only this run can
// reach, so no other run, user or left-over file can change what is read.
// The run's end may remove it from the event thread while the program
// thread is still stuck in the shell command: the names are fixed buffers,
// written before the flag publishes them, and whoever takes the flag first
// removes the folder.
constexpr char kScratchPattern[] = "/tmp/tallocalc-XXXXXX";
constexpr char kScratchFile[] = "/dir.txt";
char g_privateFolder[sizeof kScratchPattern];
char g_privateFile[sizeof kScratchPattern + sizeof kScratchFile];
std::atomic<bool> g_havePrivateFolder{false};

void RemovePrivateFolder() {
    if (!g_havePrivateFolder.exchange(false, std::memory_order_acq_rel)) return;
    unlink(g_privateFile);
    rmdir(g_privateFolder);
}

std::string MakePrivateFolder() {
    if (!g_havePrivateFolder.load(std::memory_order_acquire)) {
        char pattern[sizeof kScratchPattern];
        std::memcpy(pattern, kScratchPattern, sizeof pattern);
        if (!mkdtemp(pattern)) return std::string();
        std::memcpy(g_privateFolder, pattern, sizeof pattern);
        std::memcpy(g_privateFile, pattern, sizeof pattern - 1);
        std::memcpy(g_privateFile + sizeof pattern - 1, kScratchFile, sizeof kScratchFile);
        g_havePrivateFolder.store(true, std::memory_order_release);
        static std::once_flag hooked;
        std::call_once(hooked, [] { AtRunEnd(RemovePrivateFolder); });
    }
    return g_privateFolder;
}

// The folder is all that pwd wrote less its one line end (LF or CR LF):
// a name may hold line breaks of its own.
std::string WithoutFinalLineEnd(std::string text) {
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
        if (!text.empty() && text.back() == '\r') text.pop_back();
    }
    return text;
}

std::string ShellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

}  // namespace

std::string ScratchFolder() {
    return g_havePrivateFolder.load(std::memory_order_acquire) ? std::string(g_privateFolder)
                                                               : std::string();
}

std::string FindWorkFolder() {
    std::string scratch;
    std::string folder;
    std::string result;
    const bool inCurrentFolder = Cond(Session().UseSharedFolder == 0);
    StatementCheck(131);
    if (inCurrentFolder) {
        scratch = "dir.txt";
        STATEMENT(132, RunShellCommand("pwd >> dir.txt"));
        STATEMENT(133, OpenFile(scratch, FileMode::Input, 1));
    } else {
        const std::string privateFolder = MakePrivateFolder();
        // Without a private folder the shell has nowhere to write, and the
        // open below reports the file as missing.
        scratch = privateFolder.empty() ? std::string("/nonexistent/dir.txt")
                                        : privateFolder + "/dir.txt";
        STATEMENT(135, RunShellCommand("pwd >> " + ShellQuoted(scratch)));
        STATEMENT(136, OpenFile(scratch, FileMode::Input, 1));
    }
    // The private scratch file holds exactly what pwd wrote, so it is read
    // whole; a shared one may hold older lines after the first.
    if (inCurrentFolder) {
        STATEMENT(139, ReadLine(1, folder));
    } else {
        STATEMENT(139, ReadToEnd(1, folder); folder = WithoutFinalLineEnd(std::move(folder)));
    }
    STATEMENT(140, PrintLine(folder));
    STATEMENT(141, WaitKey());
    STATEMENT(142, result = folder);
    STATEMENT(143, CloseFile(1));
    STATEMENT(144, DeleteFiles(scratch));
    if (!inCurrentFolder) RemovePrivateFolder();
    return result;
}

}  // namespace tc
