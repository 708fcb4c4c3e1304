#pragma once
// Run-wide state the program thread and the event thread share, the host
// callbacks that connect the program thread to whatever shows the console
// (the window, a headless test script, the batch command), and the
// pending-error machinery every statement goes through.
#include <atomic>
#include <string>

namespace tc {

// Flags shared by the two threads. Each is one word written by one side.
struct SharedFlags {
    std::atomic<bool> keyWentDown{false};
    std::atomic<bool> pauseRequested{false};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> checkRequested{false};
    std::atomic<bool> closeRequested{false};
    std::atomic<bool> eventHold{false};
    std::atomic<int> displayMode{0};           // 0 window, 1 and 2 full screen
    std::atomic<int> requestedDisplayMode{-1}; // -1: no request
    // Set by the event thread when the run ends without the program thread,
    // which is stuck in a system call: run-end hooks then neither free nor
    // close anything it may still be using; the process's end does that.
    std::atomic<bool> programThreadLeft{false};
};

// What the program thread needs from the side that owns the display.
// Every call is made on the program thread.
class ConsoleHost {
public:
    virtual ~ConsoleHost() = default;
    // Gives up the processor for ms milliseconds (0: a yield). A headless
    // host feeds its scripted events here instead of sleeping.
    virtual void Sleep(int ms) = 0;
    // The error dialog: blocks until answered; true is Yes (go on).
    virtual bool AskContinue(int error, int line) = 0;
    // The critical box; then the process ends. Never returns.
    [[noreturn]] virtual void Critical(int number) = 0;
    // Starts a tone of hz for ms milliseconds and returns at once.
    virtual void Tone(double hz, int ms) = 0;
    // The window's title.
    virtual void SetTitle(const std::string& title) = 0;
};

// Thrown on the program thread to end it once the event side has stopped.
// Nothing but the program thread's entry catches it.
struct ProgramEnded {};

SharedFlags& Flags();
// Asks the program thread to end at its next check, wait or question (the
// close button, a stop key, a signal). Safe in a signal handler.
void RequestStop();
ConsoleHost& Host();
void SetHost(ConsoleHost* host);

// Errors. RaiseError keeps the first error of a statement; 0 or less
// becomes 5; the critical numbers (256, 257, 502..517) end the process.
void RaiseError(int number);
int PendingError();
inline bool ErrorPending() { return PendingError() != 0; }
// Clears the pending error without a dialog (tests and restarts only).
void ClearPendingError();
bool IsCriticalError(int number);
// The words of an error number; "Unprintable error" when it has none.
const char* ErrorWords(int number);
// Text and caption of a critical box.
std::string CriticalText(int number);
std::string CriticalCaption(int number);

// After every statement: holds during a pause, ends the program on a stop,
// and shows the dialog for a pending error. Returns when the run goes on.
void StatementCheck(int line);
// The line of the last statement checked. Read on another thread, it also
// makes everything the program thread did up to that check visible there.
int LastCheckedLine();
// Ends the run in order; never returns (throws ProgramEnded).
[[noreturn]] void EndProgram();

// A condition whose evaluation raised an error counts as satisfied.
inline bool Cond(bool value) { return value || ErrorPending(); }

// Work that must happen at the end of every run, orderly or not (closing
// files, removing scratch folders). Hooks run once, in reverse order.
void AtRunEnd(void (*hook)());
void RunEndHooks();

// Resets errors and flags to the start state (tests).
void ResetRuntime();

}  // namespace tc
