#pragma once
// One run of the program in a real window: a fresh folder of its own, the
// program started there on the test's X server, real key presses through
// XTEST, and the window read back into text cells.
//
// Failures of the harness (a hang, a window that never appears) are thrown
// as exceptions with the last screen attached; GoogleTest reports them as
// test failures.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "screen_reader.h"
#include "virtual_display.h"

namespace wt {

// Generous: only a hang should ever reach it.
inline constexpr Millis kPatience{20000};

// What a screen check says: empty when the screen is as wanted, otherwise
// what is wrong with it.
using ScreenCheck = std::function<std::string(const TextCells&)>;

class ProgramRun {
public:
    struct Options {
        bool withDisplay = true;
        // As the user nobody (needs root), the program's copy and the work
        // folder made over to that user.
        bool asUnprivilegedUser = false;
        std::string workFolderName = "work";
        // Non-zero: the work folder is a file system of this many bytes of
        // its own (tmpfs, needs root), so that it can run full.
        size_t workFolderBytes = 0;
        // Variables set in the program's environment, and removed from it.
        std::map<std::string, std::string> setEnvironment = {};
        std::vector<std::string> unsetEnvironment = {};
        // Called with the program's folder just before the program starts.
        std::function<void(const std::string&)> beforeStart = {};
    };

    // Copies the program into <temp>/bin and starts it in <temp>/work.
    // With a display, returns once its window is up and has the focus.
    ProgramRun();
    explicit ProgramRun(Options options);
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    const std::string& WorkFolder() const { return work_; }
    pid_t Pid() const { return pid_; }
    const std::string& ProgramFolder() const { return bin_; }
    WindowId Window() const { return window_; }
    VirtualDisplay& Display() const { return VirtualDisplay::Get(); }

    // Key names as xdotool knows them ("Return", "shift", "ctrl+Pause"),
    // sent in one go, in order, a little apart. The keys in backToBack follow
    // at once, with no pause between them, so that the program's event loop
    // takes them in together; neighbours there must differ, or the window
    // system would take the second for a key repeat.
    void Keys(const std::vector<std::string>& keys, const std::vector<std::string>& backToBack = {});
    // Many keys quickly, delayMs apart: for key storms, where a key taken
    // as a repeat of the one before does no harm. With look, the window is
    // read now and then while the keys go out, and look sees each picture.
    void KeyStorm(const std::vector<std::string>& keys, int delayMs,
                  const std::function<void(const TextCells&)>& look = {});
    // The key names that type a text ("X" becomes shift+x).
    static std::vector<std::string> KeysOf(const std::string& text);

    std::optional<TextCells> Capture();
    // Polls the window until the check passes and gives that screen.
    TextCells WaitFor(const std::string& what, const ScreenCheck& check, Millis limit = kPatience);
    // Presses a key that makes no keyboard-buffer entry (such as Shift) again
    // and again until the check passes: a press that comes before the
    // program waits is lost, and a spare one does no harm.
    TextCells PressUntil(const std::string& key, const std::string& what, const ScreenCheck& check);

    void PressCloseButton();

    // The exit status once the program has ended; throws when it does not.
    int WaitForExit(Millis limit = kPatience);
    bool Running();
    // Whether the window has left the screen (polled up to the limit).
    bool WindowGoneWithin(Millis limit = kPatience);

    // Keeps the window's picture as a PNG beside the build's test output.
    void SaveScreenshot(const std::string& name);

private:
    void Start();
    void FindWindow();
    void Focus();
    ToolResult Xdotool(const std::vector<std::string>& args,
                       const std::function<void()>& whileRunning = {});
    [[noreturn]] void Fail(const std::string& message, const std::optional<TextCells>& screen);

    Options options_;
    std::string root_, work_, bin_;
    bool mounted_ = false;
    pid_t pid_ = -1;
    std::optional<int> status_;
    WindowId window_ = 0;
};

// Common screen checks.
ScreenCheck RowIs(int row, const std::string& text);
ScreenCheck RowStartsWith(int row, const std::string& text);
ScreenCheck AllOf(std::vector<ScreenCheck> checks);

// Why a run cannot have the option, or empty when it can: tests skip with
// the reason.
std::string WhyNoUnprivilegedUser();
std::string WhyNoSmallFileSystem();

// The program's private scratch folders in /tmp ("tallocalc-" and the six
// characters of mkdtemp; the harness's own folders have longer names).
std::set<std::string> ScratchFolders();
// The scratch folder whose dir.txt names this work folder, if one is there.
std::optional<std::string> ScratchFolderNaming(const std::string& workFolder);
// The scratch folders a run left behind: new since before and naming its
// work folder, or new, empty and staying so. Runs beside ours make and
// remove theirs at any time, but theirs name their own folders and are
// empty only for a moment.
std::vector<std::string> ScratchLeftovers(const std::set<std::string>& before,
                                          const std::string& workFolder);

// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
std::vector<std::string> FolderEntries(const std::string& folder);

}  // namespace wt
