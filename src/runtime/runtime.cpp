/*
 * Keeps the run-wide state behind runtime.h in globals built on atomics: the shared flags, the
 * installed host, the pending error, the last checked line and the run-end hooks. The program
 * thread calls RaiseError as errors arise and StatementCheck after each statement. The check
 * consumes checkRequested, waits out a pause, turns a stop into EndProgram and asks the host about
 * a pending error. EndProgram raises closeRequested and throws ProgramEnded only once
 * stopRequested answers it. Until SetHost installs another host, NullHost serves.
 */
#include "runtime/runtime.h"

#include <algorithm>
#include <thread>

namespace tc {

namespace {

// Used until a real host is installed: no display, no dialogs.
class NullHost final : public ConsoleHost {
public:
    // There is no event thread to answer a close, so a close request becomes a stop here. That way
    // EndProgram's wait ends on its next sleep.
    void Sleep(int ms) override {
        if (ms <= 0) std::this_thread::yield();
        else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        if (Flags().closeRequested.load()) Flags().stopRequested.store(true);
    }
    bool AskContinue(int, int) override { return true; }
    // Ends the process with status 1 through std::_Exit, so no exit handlers or run-end hooks run.
    [[noreturn]] void Critical(int) override { std::_Exit(1); }
    void Tone(double, int) override {}
    void SetTitle(const std::string&) override {}
};

SharedFlags g_flags;
NullHost g_nullHost;
// SetHost never stores null, so Host() can always dereference it.
std::atomic<ConsoleHost*> g_host{&g_nullHost};
// Only the program thread reads and writes the pending error.
std::atomic<int> g_pendingError{0};
std::atomic<int> g_lastLine{0};

struct Words {
    int number;
    const char* words;
};

// Numbers that are not in this table get "Unprintable error" from ErrorWords' linear search.
constexpr Words kWords[] = {
    {1, "NEXT without FOR"},          {2, "Syntax error"},
    {3, "RETURN without GOSUB"},      {4, "Out of DATA"},
    {5, "Illegal function call"},     {6, "Overflow"},
    {7, "Out of memory"},             {8, "Label not defined"},
    {9, "Subscript out of range"},    {10, "Duplicate definition"},
    {11, "Division by zero"},         {12, "Illegal in direct mode"},
    {13, "Type mismatch"},            {14, "Out of string space"},
    {16, "String formula too complex"}, {17, "Cannot continue"},
    {18, "Function not defined"},     {19, "No RESUME"},
    {20, "RESUME without error"},     {24, "Device timeout"},
    {25, "Device fault"},             {26, "FOR without NEXT"},
    {27, "Out of paper"},             {29, "WHILE without WEND"},
    {30, "WEND without WHILE"},       {33, "Duplicate label"},
    {35, "Subprogram not defined"},   {37, "Argument-count mismatch"},
    {38, "Array not defined"},        {40, "Variable required"},
    {50, "FIELD overflow"},           {51, "Internal error"},
    {52, "Bad file name or number"},  {53, "File not found"},
    {54, "Bad file mode"},            {55, "File already open"},
    {56, "FIELD statement active"},   {57, "Device I/O error"},
    {58, "File already exists"},      {59, "Bad record length"},
    {61, "Disk full"},                {62, "Input past end of file"},
    {63, "Bad record number"},        {64, "Bad file name"},
    {67, "Too many files"},           {68, "Device unavailable"},
    {69, "Communication-buffer overflow"}, {70, "Permission denied"},
    {71, "Disk not ready"},           {72, "Disk-media error"},
    {73, "Feature unavailable"},      {74, "Rename across disks"},
    {75, "Path/File access error"},   {76, "Path not found"},
    {258, "Invalid handle"},
};

}  // namespace

SharedFlags& Flags() { return g_flags; }

void RequestStop() {
    // Also raising checkRequested keeps the next StatementCheck from taking its fast return; both
    // steps are plain atomic stores.
    g_flags.stopRequested.store(true);
    g_flags.checkRequested.store(true);
}
ConsoleHost& Host() { return *g_host.load(); }
void SetHost(ConsoleHost* host) { g_host.store(host ? host : &g_nullHost); }

bool IsCriticalError(int number) {
    return number == 256 || number == 257 || (number >= 502 && number <= 517);
}

const char* ErrorWords(int number) {
    for (const Words& w : kWords)
        if (w.number == number) return w.words;
    return "Unprintable error";
}

std::string CriticalText(int number) {
    // Only 256 has text of its own; every other number reads "Out of memory".
    return number == 256 ? "Out of stack space" : "Out of memory";
}

std::string CriticalCaption(int number) {
    if (number == 256) return "Critical Error";
    if (number == 257) return "Critical Error #1";
    // 502 to 517 give "#2" to "#17": 505 becomes "Critical Error #5".
    return "Critical Error #" + std::to_string(number - 500);
}

void RaiseError(int number) {
    // Comes before the pending check, so a critical number ends the process even while another
    // error is pending.
    if (IsCriticalError(number)) Host().Critical(number);
    // A second error while one is pending is dropped, which keeps the statement's first.
    if (g_pendingError.load(std::memory_order_relaxed) != 0) return;
    if (number <= 0) number = 5;
    g_pendingError.store(number, std::memory_order_relaxed);
    g_flags.checkRequested.store(true);
}

int PendingError() { return g_pendingError.load(std::memory_order_relaxed); }

void ClearPendingError() { g_pendingError.store(0, std::memory_order_relaxed); }

void StatementCheck(int line) {
    // Publishes everything the statement did to a thread that ends the run
    // without this one (see LastCheckedLine).
    g_lastLine.store(line, std::memory_order_release);
    // Cleared before the waiting and the dialog, so a request made during them is seen at the next
    // check.
    if (!g_flags.checkRequested.load()) return;
    g_flags.checkRequested.store(false);
    // Leaves only when both pause and stop are clear; a stop never gets there, because EndProgram
    // throws.
    while (g_flags.pauseRequested.load() || g_flags.stopRequested.load()) {
        if (g_flags.stopRequested.load()) EndProgram();
        Host().Sleep(10);
    }
    const int error = PendingError();
    if (error == 0) return;
    // A "no" ends the program with the error still pending; a "yes" clears it and the run goes on.
    const bool goOn = Host().AskContinue(error, line);
    if (!goOn) EndProgram();
    ClearPendingError();
}

void EndProgram() {
    // Tells the event side to end and waits for its stop, so ProgramEnded is thrown only after
    // that side has acknowledged the end.
    g_flags.closeRequested.store(true);
    while (!g_flags.stopRequested.load()) Host().Sleep(16);
    throw ProgramEnded{};
}

int LastCheckedLine() { return g_lastLine.load(std::memory_order_acquire); }

namespace {
// Registered on either thread and run on either, possibly while the other
// is still going: each slot is published on its own.
constexpr int kMaxHooks = 16;
std::atomic<int> g_hookCount{0};
std::atomic<void (*)()> g_hooks[kMaxHooks] = {};
}  // namespace

void AtRunEnd(void (*hook)()) {
    // fetch_add gives each caller its own slot, even across threads. A registration past kMaxHooks
    // still raises the count but keeps no hook.
    const int i = g_hookCount.fetch_add(1);
    if (i < kMaxHooks) g_hooks[i].store(hook, std::memory_order_release);
}

void RunEndHooks() {
    // Taking the count with exchange(0) makes a second or concurrent call find nothing registered
    // before it. Each slot is emptied as it runs, so a hook runs at most once, and a slot claimed
    // but not yet stored reads null and is skipped.
    int n = std::min(g_hookCount.exchange(0), kMaxHooks);
    while (n-- > 0)
        if (auto hook = g_hooks[n].exchange(nullptr, std::memory_order_acq_rel)) hook();
}

void ResetRuntime() {
    // Leaves the installed host, the last checked line and the registered hooks as they are.
    ClearPendingError();
    g_flags.keyWentDown = false;
    g_flags.pauseRequested = false;
    g_flags.stopRequested = false;
    g_flags.checkRequested = false;
    g_flags.closeRequested = false;
    g_flags.eventHold = false;
    g_flags.displayMode = 0;
    g_flags.requestedDisplayMode = -1;
    g_flags.programThreadLeft = false;
}

}  // namespace tc
