#include "report/file_ops.h"
#include "runtime/runtime.h"
#include "sdl_view/sdl_console.h"
#include "session/session.h"

int main() {
    tc::RedirectStandardStreams();
    // However the run ends, every file the session opened is closed before
    // the process goes.
    tc::AtRunEnd(tc::CloseAllFiles);
    return tc::RunConsole(tc::RunSession);
}
