#include "batch/progress.h"

#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "output/temp_files.h"

namespace tc {

namespace {

void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n > 0) done += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR) continue;
        else return;  // a terminal that fails is no reason to stop the work
    }
}

// What a signal that ends the run wipes off the terminal: the line shown
// last, by its descriptor and length (one line at a time).
std::atomic<int> g_fd{-1};
std::atomic<size_t> g_shown{0};
// The line's thread, which never takes a signal, writes only while the
// wipe has not begun, and the wipe waits for a write under way to end:
// the wipe is the last thing on the terminal.
std::atomic<bool> g_wiping{false};
std::atomic<bool> g_writing{false};

void WipeOnSignal() {
    g_wiping.store(true);
    const int fd = g_fd.exchange(-1);
    for (int i = 0; g_writing.load() && i < 100000; ++i) sched_yield();
    const size_t shown = g_shown.load();
    if (fd < 0 || shown == 0) return;
    // One write, so that nothing comes between its parts.
    char wipe[1024];
    const size_t n = std::min(shown, sizeof wipe - 2);
    std::memset(wipe, ' ', n + 2);
    wipe[0] = '\r';
    wipe[n + 1] = '\r';
    ssize_t unused = write(fd, wipe, n + 2);
    (void)unused;
}

// A line longer than the terminal wraps, and \r then rewrites only its
// last row.
size_t Columns(int fd) {
    struct winsize size {};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col - 1;
    return 79;
}

}  // namespace

std::chrono::milliseconds ProgressDelay() {
    const char* text = std::getenv("TALLOCALC_PROGRESS_DELAY");
    unsigned ms = 0;
    if (text && *text) {
        const char* end = text + std::strlen(text);
        const auto [stop, error] = std::from_chars(text, end, ms);
        if (error == std::errc() && stop == end && ms <= 24u * 3600 * 1000)
            return std::chrono::milliseconds(ms);
    }
    return std::chrono::seconds(1);
}

ProgressLine::ProgressLine(std::function<std::string()> describe, int fd,
                           std::chrono::milliseconds after, std::chrono::milliseconds every)
    : describe_(std::move(describe)), fd_(fd) {
    if (!isatty(fd_)) return;
    g_shown.store(0);
    g_wiping.store(false);
    g_fd.store(fd_);
    SetSignalUndo(WipeOnSignal);
    // The thread starts with every signal blocked, so that the wipe never
    // runs in the middle of its own write.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    thread_ = std::thread([this, after, every] { Run(after, every); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

ProgressLine::~ProgressLine() { Stop(); }

void ProgressLine::Stop() {
    if (!thread_.joinable()) return;
    SetSignalUndo(nullptr);
    g_fd.store(-1);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    if (shown_ > 0) WriteAll(fd_, "\r" + std::string(shown_, ' ') + "\r");
    shown_ = 0;
}

void ProgressLine::ShowNow() {
    if (!thread_.joinable()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // No wipe in the middle of this thread's own write either.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    Show(describe_());
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void ProgressLine::Run(std::chrono::milliseconds after, std::chrono::milliseconds every) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (after.count() > 0 && wake_.wait_for(lock, after, [this] { return stopping_; })) return;
    do {
        Show(describe_());
    } while (!wake_.wait_for(lock, every, [this] { return stopping_; }));
}

void ProgressLine::Show(const std::string& text) {
    std::string line = text.substr(0, Columns(fd_));
    const size_t length = line.size();
    // Longer than before: nothing to wipe; shorter: spaces over the rest.
    if (length < shown_) line += std::string(shown_ - length, ' ');
    shown_ = std::max(shown_, length);
    g_shown.store(shown_);
    g_writing.store(true);
    if (!g_wiping.load()) WriteAll(fd_, "\r" + line);
    g_writing.store(false);
}

}  // namespace tc
