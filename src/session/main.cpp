#include "console/sdl_console.h"
#include "report/file_ops.h"
#include "runtime/runtime.h"
#include "session/session.h"

int main() {
    tc::RedirectStandardStreams();
    // However the run ends, every file the session opened is closed before
    // the process goes.
    tc::AtRunEnd(tc::CloseAllFiles);
    return tc::RunConsole(tc::RunSession);
}
