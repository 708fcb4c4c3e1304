#include "console/sdl_console.h"
#include "session/session.h"

int main() {
    tc::RedirectStandardStreams();
    return tc::RunConsole(tc::RunSession);
}
