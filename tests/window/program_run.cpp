/*
 * Drives one run of the program under test in a real X window for GoogleTest cases. The
 * constructor makes a private folder under /tmp and copies the program into its bin folder. It can
 * mount a small tmpfs as the work folder and hand both folders to the user nobody. It then spawns
 * the program and, with a display, waits for the window and focuses it. Keys go out through
 * xdotool, captures are read into text cells, and the polling helpers retry checks until a
 * deadline, throwing through Fail with the last screen attached. Running reaps the child once and
 * caches its status in status_, which later calls and failure messages reuse.
 */
#include "program_run.h"

#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace wt {

namespace {

// A release and a press of the same key too close together count as a key
// repeat, and the letter is lost; xdotool spends half the delay after a
// press and half after the release.
constexpr const char* kKeyDelayMs = "20";
// Pause between screen captures or window lookups in every polling loop.
constexpr Millis kPollInterval{25};
// How long PressUntil watches the screen after one press before pressing again.
constexpr Millis kPressInterval{300};
// How often a key storm's watcher looks at the window while the keys go out.
constexpr Millis kLookInterval{100};

// Runs a tool as RunTool does, calling whileRunning every kLookInterval
// until it ends. Its few words wait in the pipe until then.
ToolResult RunToolWatching(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment, Millis timeout,
                           const std::function<void()>& whileRunning) {
    SpawnOptions options;
    options.argv = argv;
    options.environment = environment;
    int output = -1;
    // The tool's output goes to a pipe, and its read end is stored in output.
    const pid_t pid = SpawnWithPipe(options, &SpawnOptions::outputFd, output);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::optional<int> status;
    // Each WaitForExit call waits at most kLookInterval, so whileRunning runs about every 100 ms
    // until the tool exits or the deadline passes.
    while (!(status = WaitForExit(pid, kLookInterval)) && std::chrono::steady_clock::now() < deadline)
        whileRunning();
    // A tool still running at the deadline is killed and reaped, and its empty status is reported
    // as -1.
    if (!status) KillAndReap(pid);
    ToolResult result;
    result.status = status.value_or(-1);
    // The predicate never reports done, so reading only stops at the time limit or when the pipe
    // has nothing more.
    result.output = ReadUntil(output, Millis(1000), [](const std::string&) { return false; });
    close(output);
    return result;
}

// Numeric owner for chown and for the spawned child's identity.
struct User {
    uid_t uid;
    gid_t gid;
};

User Nobody() {
    // Falls back to fixed ids when the system has no passwd entry for nobody.
    if (const passwd* pw = getpwnam("nobody")) return {pw->pw_uid, pw->pw_gid};
    return {65534, 65534};
}

void GiveTo(const std::string& path, const User& user) {
    // Throws so that the constructor's catch block undoes the mount before the error leaves.
    if (chown(path.c_str(), user.uid, user.gid) != 0)
        throw std::runtime_error("chown " + path + " failed");
}

// Empty when a tmpfs of this size could be mounted there.
std::string MountSmall(const std::string& folder, size_t bytes) {
    const std::string data = "size=" + std::to_string(bytes) + ",mode=0755";
    // The tmpfs is mounted over the already created folder, so its root replaces that folder's
    // contents.
    if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, data.c_str()) == 0) return "";
    return std::string("mount of a tmpfs failed: ") + std::strerror(errno);
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

ProgramRun::ProgramRun() : ProgramRun(Options{}) {}

ProgramRun::ProgramRun(Options options) : options_(std::move(options)) {
    // This name is longer than 16 characters, so ScratchFolders never counts the harness's own
    // folder.
    char pattern[] = "/tmp/tallocalc-window-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    // canonical resolves any symlink in the path, so root_, work_ and bin_ are real paths.
    root_ = fs::canonical(pattern).string();
    work_ = root_ + "/" + options_.workFolderName;
    bin_ = root_ + "/bin";
    // Everything after mkdtemp is guarded: a failure kills a started child and unmounts before
    // rethrowing. The destructor does not run for a throwing constructor, so the temporary folder
    // itself stays in /tmp.
    try {
        fs::create_directory(work_);
        fs::create_directory(bin_);
        // A copy of its own, so that the stderr.txt and stdout.txt beside the
        // program belong to this run alone.
        fs::copy_file(TALLOCALC_PROGRAM, bin_ + "/tallocalc");
        // The mount comes after the folder exists and before the chown, so the ownership change
        // applies to the tmpfs root.
        if (options_.workFolderBytes) {
            if (const std::string why = MountSmall(work_, options_.workFolderBytes); !why.empty())
                throw std::runtime_error(why);
            mounted_ = true;
        }
        if (options_.asUnprivilegedUser) {
            const User nobody = Nobody();
            // mkdtemp creates the folder with mode 0700, so others need read and execute here to
            // reach bin and work.
            fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
            GiveTo(bin_, nobody);
            GiveTo(work_, nobody);
        }
        // Runs after the copy, the mount and the ownership changes, and right before the program
        // starts.
        if (options_.beforeStart) options_.beforeStart(bin_);
        Start();
    } catch (...) {
        // pid_ is positive only once Spawn has returned; FindWindow and Focus can still throw
        // after that.
        if (pid_ > 0 && Running()) KillAndReap(pid_);
        if (mounted_) umount2(work_.c_str(), MNT_DETACH);
        throw;
    }
}

ProgramRun::~ProgramRun() {
    if (pid_ > 0 && Running()) {
        // Asks the window to close first, and waits up to five seconds before killing the program.
        if (window_) Display().SendDeleteRequest(window_);
        if (!wt::WaitForExit(pid_, Millis(5000))) KillAndReap(pid_);
    }
    // MNT_DETACH unmounts lazily, so a busy tmpfs does not block the cleanup.
    if (mounted_) umount2(work_.c_str(), MNT_DETACH);
    std::error_code ignored;
    // Files stay when the test has failed or an exception is unwinding, as happens after Fail.
    // Otherwise the whole folder is removed and removal errors are ignored.
    if (::testing::Test::HasFailure() || std::uncaught_exceptions() > 0)
        std::fprintf(stderr, "window test files kept in %s\n", root_.c_str());
    else
        fs::remove_all(root_, ignored);
}

void ProgramRun::Start() {
    SpawnOptions spawn;
    spawn.argv = {bin_ + "/tallocalc"};
    spawn.folder = work_;
    // The program's console output goes to root_, outside the work folder the tests inspect.
    spawn.outputFile = root_ + "/console.txt";
    // No driver named: the program has to find the X display itself, or
    // fail when there is none.
    std::vector<std::string> drop = {"DISPLAY", "SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "PWD"};
    // The caller's own variables to remove are added to the fixed list.
    drop.insert(drop.end(), options_.unsetEnvironment.begin(), options_.unsetEnvironment.end());
    std::map<std::string, std::string> set = options_.setEnvironment;
    // With a display, DISPLAY names the test's X server; without one the program gets no display
    // variable.
    if (options_.withDisplay) set["DISPLAY"] = Display().Name();
    if (options_.asUnprivilegedUser) {
        const User nobody = Nobody();
        spawn.uid = nobody.uid;
        spawn.gid = nobody.gid;
        set["HOME"] = work_;  // ours is closed to that user
    }
    spawn.environment = EnvironmentWith(set, drop);
    pid_ = Spawn(spawn);
    // Without a display window_ stays 0, so Capture returns nothing and the key helpers have no
    // window.
    if (!options_.withDisplay) return;
    FindWindow();
    Focus();
}

void ProgramRun::FindWindow() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        for (WindowId w : Display().TopLevelWindows()) {
            const auto pid = Display().WindowPid(w);
            // A window counts only when it belongs to our child, is viewable and already has a
            // title.
            if (pid && *pid == pid_ && Display().Viewable(w) && Display().WindowTitle(w)) {
                window_ = w;
                return;
            }
        }
        // Running reaps the child and stores its status, and the message reports it with the
        // copy's stderr.txt.
        if (!Running()) {
            Fail("the program ended before its window appeared (" + DescribeStatus(*status_) +
                     "); its stderr.txt: " + ReadFile(bin_ + "/stderr.txt"),
                 std::nullopt);
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    Fail("no window appeared", std::nullopt);
}

void ProgramRun::Focus() {
    // Under a bare X server keys go to the window under the pointer, so the
    // pointer goes there as well as the focus.
    const std::string id = std::to_string(window_);
    const ToolResult r =
        Xdotool({"mousemove", "--window", id, "320", "200", "windowfocus", "--sync", id});
    if (r.status != 0) Fail("xdotool could not focus the window: " + Trimmed(r.output), std::nullopt);
}

ToolResult ProgramRun::Xdotool(const std::vector<std::string>& args,
                               const std::function<void()>& whileRunning) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto env = EnvironmentWith({{"DISPLAY", Display().Name()}}, {});
    ToolResult r;
    // Up to 20 attempts 100 ms apart, retried only when xdotool could not reach the display.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // With whileRunning the watching runner is used so that callers can look at the window
        // meanwhile.
        r = whileRunning ? RunToolWatching(argv, env, kPatience, whileRunning)
                         : RunTool(argv, env, kPatience);
        // A refused connection sent nothing yet, so trying again is safe.
        const bool refused = r.status != 0 && (r.output.find("open display") != std::string::npos ||
                                               r.output.find("xdo instance") != std::string::npos);
        if (!refused) break;
        std::this_thread::sleep_for(Millis(100));
    }
    return r;
}

// Both parts go to one xdotool call: Keys({"a","b"},{"c","d"}) sends key --delay 20 a b key
// --delay 0 c d.
void ProgramRun::Keys(const std::vector<std::string>& keys, const std::vector<std::string>& backToBack) {
    std::vector<std::string> args;
    if (!keys.empty()) {
        args = {"key", "--delay", kKeyDelayMs};
        args.insert(args.end(), keys.begin(), keys.end());
    }
    if (!backToBack.empty()) {
        args.insert(args.end(), {"key", "--delay", "0"});
        args.insert(args.end(), backToBack.begin(), backToBack.end());
    }
    const ToolResult r = Xdotool(args);
    // The failure message carries the screen as it was after the keys.
    if (r.status != 0) Fail("xdotool key failed (" + DescribeStatus(r.status) + "): " + Trimmed(r.output), Capture());
}

void ProgramRun::KeyStorm(const std::vector<std::string>& keys, int delayMs,
                          const std::function<void(const TextCells&)>& look) {
    std::vector<std::string> args = {"key", "--delay", std::to_string(delayMs)};
    args.insert(args.end(), keys.begin(), keys.end());
    std::function<void()> watch;
    if (look)
        watch = [&] {
            // A capture that fails is skipped and look is not called for it.
            if (auto screen = Capture()) look(*screen);
        };
    const ToolResult r = Xdotool(args, watch);
    if (r.status != 0) Fail("xdotool key failed (" + DescribeStatus(r.status) + "): " + Trimmed(r.output), Capture());
}

// Maps each character to an xdotool key name: "Ab-1\n" becomes shift+a, b, minus, 1, Return. Any
// other character, such as '.', throws.
std::vector<std::string> ProgramRun::KeysOf(const std::string& text) {
    std::vector<std::string> keys;
    for (char ch : text) {
        if ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z')) keys.emplace_back(1, ch);
        else if (ch >= 'A' && ch <= 'Z') keys.push_back(std::string("shift+") + static_cast<char>(ch - 'A' + 'a'));
        else if (ch == ' ') keys.push_back("space");
        else if (ch == '-') keys.push_back("minus");
        else if (ch == ',') keys.push_back("comma");
        else if (ch == '&') keys.push_back("ampersand");
        else if (ch == '\n') keys.push_back("Return");
        else throw std::invalid_argument(std::string("no key name for '") + ch + "'");
    }
    return keys;
}

std::optional<TextCells> ProgramRun::Capture() {
    // Nothing to capture before a window was found, or in a run without a display.
    if (!window_) return std::nullopt;
    const auto image = Display().Capture(window_);
    if (!image) return std::nullopt;
    return ReadCells(*image);
}

TextCells ProgramRun::WaitFor(const std::string& what, const ScreenCheck& check, Millis limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::optional<TextCells> last;
    std::string reason = "no picture of the window";
    for (;;) {
        // Liveness is sampled before the capture, so a screen drawn just before the program ended
        // still gets checked.
        const bool alive = Running();
        if (auto screen = Capture()) {
            reason = check(*screen);
            if (reason.empty()) return *screen;
            last = std::move(screen);
        }
        if (!alive)
            Fail("the program ended (" + DescribeStatus(*status_) + ") while waiting for " + what, last);
        // The deadline is tested after an attempt, so even a zero limit captures and checks at
        // least once.
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(kPollInterval);
    }
    // reason is the last check's complaint, or the initial text when no capture ever succeeded.
    Fail("timed out waiting for " + what + ": " + reason, last);
}

TextCells ProgramRun::PressUntil(const std::string& key, const std::string& what,
                                 const ScreenCheck& check) {
    // Each round presses once and then polls for up to 300 ms, so the 20 s budget allows at most
    // about 66 presses.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    std::optional<TextCells> last;
    std::string reason;
    while (std::chrono::steady_clock::now() < deadline) {
        Keys({key});
        const auto pressDeadline = std::chrono::steady_clock::now() + kPressInterval;
        while (std::chrono::steady_clock::now() < pressDeadline) {
            if (auto screen = Capture()) {
                reason = check(*screen);
                if (reason.empty()) return *screen;
                last = std::move(screen);
            }
            if (!Running())
                Fail("the program ended (" + DescribeStatus(*status_) + ") while waiting for " + what, last);
            std::this_thread::sleep_for(kPollInterval);
        }
    }
    Fail("pressing " + key + " never led to " + what + ": " + reason, last);
}

// Sends the same delete request a click on the window's close button would.
void ProgramRun::PressCloseButton() { Display().SendDeleteRequest(window_); }

bool ProgramRun::Running() {
    // A cached status means the child was already reaped and cannot be waited for again.
    if (status_) return false;
    if (pid_ <= 0) return false;
    int status = 0;
    // WNOHANG returns the pid only once the child has ended; its status is kept for later calls.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        return false;
    }
    return true;
}

int ProgramRun::WaitForExit(Millis limit) {
    // Reuses a status already collected by Running, and otherwise waits up to the limit.
    if (!status_) {
        status_ = wt::WaitForExit(pid_, limit);
        if (!status_) Fail("the program did not end", Capture());
    }
    // A program killed by a signal fails here instead of returning an exit code.
    if (!WIFEXITED(*status_))
        Fail("the program did not exit normally: " + DescribeStatus(*status_), std::nullopt);
    return WEXITSTATUS(*status_);
}

bool ProgramRun::WindowGoneWithin(Millis limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Existence is checked first, so a window already gone gives true even with a zero limit.
    while (Display().Exists(window_)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

void ProgramRun::SaveScreenshot(const std::string& name) {
    // Saves the raw capture, not a drawing of the cells, and silently does nothing without a
    // picture.
    const auto image = window_ ? Display().Capture(window_) : std::nullopt;
    if (!image) return;
    std::error_code ignored;
    fs::create_directories(TALLOCALC_SCREENSHOT_DIR, ignored);
    WritePng(std::string(TALLOCALC_SCREENSHOT_DIR) + "/" + name + ".png", *image);
}

void ProgramRun::Fail(const std::string& message, const std::optional<TextCells>& screen) {
    std::string text = message;
    if (screen) {
        text += "\nlast screen:\n" + screen->Dump() + "colours (fg/bg x count):\n" + screen->ColourDump();
        // failure.png is redrawn from the cells and kept because the destructor leaves root_ in
        // place during unwinding.
        WritePng(root_ + "/failure.png", DrawCells(*screen));
    }
    text += "\nfiles: " + root_;
    throw std::runtime_error(text);
}

ScreenCheck RowIs(int row, const std::string& text) {
    return [row, text](const TextCells& s) -> std::string {
        // RowText drops trailing spaces, so text must not end with spaces.
        if (s.RowText(row) == text) return "";
        return "row " + std::to_string(row) + " is \"" + s.RowText(row) + "\", not \"" + text + "\"";
    };
}

ScreenCheck RowStartsWith(int row, const std::string& text) {
    return [row, text](const TextCells& s) -> std::string {
        // Compares the raw 80-column row, so the prefix may end with spaces; the message shows the
        // trimmed row.
        if (s.Row(row).compare(0, text.size(), text) == 0) return "";
        return "row " + std::to_string(row) + " is \"" + s.RowText(row) + "\", not starting with \"" +
               text + "\"";
    };
}

ScreenCheck AllOf(std::vector<ScreenCheck> checks) {
    // Reports the first failing check in order; an empty list always passes.
    return [checks](const TextCells& s) -> std::string {
        for (const auto& check : checks)
            if (std::string reason = check(s); !reason.empty()) return reason;
        return "";
    };
}

std::string WhyNoUnprivilegedUser() {
    // Switching the child to another uid needs an effective uid of 0.
    if (geteuid() != 0) return "running the program as another user needs root";
    return "";
}

std::string WhyNoSmallFileSystem() {
    if (geteuid() != 0) return "mounting a small file system needs root";
    // Tries a real 64 KiB mount in a throwaway folder whose longer name ScratchFolders ignores,
    // then undoes it.
    char pattern[] = "/tmp/tallocalc-window-mount-XXXXXX";
    if (!mkdtemp(pattern)) return "mkdtemp failed";
    std::string why = MountSmall(pattern, 64 * 1024);
    if (why.empty()) umount2(pattern, MNT_DETACH);
    rmdir(pattern);
    return why;
}

std::set<std::string> ScratchFolders() {
    std::set<std::string> found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/tmp", ignored)) {
        const std::string name = entry.path().filename().string();
        // "tallocalc-" plus six mkdtemp characters makes 16; a further dash after the prefix rules
        // the name out.
        if (name.size() == 16 && name.rfind("tallocalc-", 0) == 0 && name.find('-', 10) == std::string::npos)
            found.insert(entry.path().string());
    }
    return found;
}

std::optional<std::string> ScratchFolderNaming(const std::string& workFolder) {
    for (const auto& folder : ScratchFolders())
        if (ReadFile(folder + "/dir.txt") == workFolder + "\n") return folder;
    return std::nullopt;
}

std::vector<std::string> ScratchLeftovers(const std::set<std::string>& before,
                                          const std::string& workFolder) {
    std::vector<std::string> left;
    for (const auto& folder : ScratchFolders()) {
        // Folders present before the run belong to someone else.
        if (before.count(folder)) continue;
        std::error_code error;
        // A folder with dir.txt is ours only if it names our work folder; other runs' folders are
        // skipped.
        if (fs::exists(folder + "/dir.txt", error)) {
            if (ReadFile(folder + "/dir.txt") == workFolder + "\n") left.push_back(folder);
            continue;
        }
        // Empty: another run's only between its mkdtemp and its shell, or
        // between its delete and its rmdir.
        const auto deadline = std::chrono::steady_clock::now() + Millis(10000);
        // Waits up to 10 s in 50 ms steps for another run to fill or remove the folder.
        while (fs::is_empty(folder, error) && !error && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(Millis(50));
        // Counted only when it is still there and still empty; a vanished folder sets error and is
        // skipped.
        if (!error && fs::is_empty(folder, error) && !error) left.push_back(folder);
    }
    return left;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Binary mode keeps the bytes unchanged, so comparisons against text ending in "\n" are exact.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    // directory_iterator's order is unspecified, so names are sorted to give tests a stable list;
    // a folder that cannot be read gives an empty list.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace wt
