#pragma once
// One line of progress on a terminal while long work runs: shown only when
// the stream is a terminal and the work has taken a while (about a second,
// or what TALLOCALC_PROGRESS_DELAY says), rewritten in place, and cleared
// when the work ends, also when a signal ends the run (with
// InstallTempFileCleanup). The work keeps its own counters (atomics); the
// line reads them from a thread of its own, so the work never waits for
// the terminal.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tc {

// The delay before a line shows: TALLOCALC_PROGRESS_DELAY in milliseconds
// (0 shows it as soon as the work starts), else a second.
std::chrono::milliseconds ProgressDelay();

class ProgressLine {
public:
    // describe gives the line's text; it runs on the line's thread and may
    // only read what is safe to read from there.
    // A delay of zero shows the line once at least, however soon the work
    // ends.
    explicit ProgressLine(std::function<std::string()> describe, int fd = 2,
                          std::chrono::milliseconds after = ProgressDelay(),
                          std::chrono::milliseconds every = std::chrono::milliseconds(250));
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine();

    // Ends the line: its thread stops and what it showed is wiped out.
    void Stop();
    // Whether the line may show at all (the stream is a terminal).
    bool Active() const { return thread_.joinable(); }
    // Shows the line now, whatever its delay (tests pace it so).
    void ShowNow();

private:
    void Run(std::chrono::milliseconds after, std::chrono::milliseconds every);
    void Show(const std::string& text);

    std::function<std::string()> describe_;
    int fd_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    size_t shown_ = 0;  // characters on the line now
    std::thread thread_;
};

}  // namespace tc
