#include "session/work_folder.h"

#include <stdlib.h>
#include <unistd.h>

#include <mutex>

#include "console/console.h"
#include "console/runtime.h"
#include "report/file_ops.h"
#include "session/session.h"
#include "session/statement.h"

namespace tc {

namespace {

// The scratch file lives in a folder of its own that only this run can
// reach, so no other run, user or left-over file can change what is read.
std::string g_privateFolder;

void RemovePrivateFolder() {
    if (g_privateFolder.empty()) return;
    unlink((g_privateFolder + "/dir.txt").c_str());
    rmdir(g_privateFolder.c_str());
    g_privateFolder.clear();
}

std::string MakePrivateFolder() {
    if (g_privateFolder.empty()) {
        char pattern[] = "/tmp/tallocalc-XXXXXX";
        if (mkdtemp(pattern)) {
            g_privateFolder = pattern;
            static std::once_flag hooked;
            std::call_once(hooked, [] { AtRunEnd(RemovePrivateFolder); });
        }
    }
    return g_privateFolder;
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

std::string ScratchFolder() { return g_privateFolder; }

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
    STATEMENT(139, ReadLine(1, folder));
    STATEMENT(140, PrintLine(folder));
    STATEMENT(141, WaitKey());
    STATEMENT(142, result = folder);
    STATEMENT(143, CloseFile(1));
    STATEMENT(144, DeleteFiles(scratch));
    if (!inCurrentFolder) RemovePrivateFolder();
    return result;
}

}  // namespace tc
