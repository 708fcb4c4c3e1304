#pragma once
// The window: the process's first thread owns SDL, draws the screen memory
// and turns window events into keys and requests, while the program runs
// on a thread of its own.

namespace tc {

// Redirects stdout and stderr to stdout.txt and stderr.txt beside the
// program file (kept only when something was written). Where that folder
// cannot be written the process keeps its own streams.
void RedirectStandardStreams();

// Starts SDL and the window, runs program on the program thread and the
// event loop here until the run ends; returns the process's exit code.
int RunConsole(void (*program)());

}  // namespace tc
