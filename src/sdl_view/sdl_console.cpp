#include "sdl_view/sdl_console.h"

#include <SDL/SDL.h>
#include <SDL/SDL_mixer.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/clock_random.h"
#include "console/console.h"
#include "console/dialog_box.h"
#include "console/font.h"
#include "console/frame_plan.h"
#include "runtime/runtime.h"
#include "sdl_view/cell_painter.h"
#include "sdl_view/sdl_keys.h"
#include "sdl_view/x_close_watch.h"

namespace tc {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = TextScreen::kColumns * kCellWidth;
constexpr int kHeight = TextScreen::kRows * kCellHeight;

std::string g_stdoutPath, g_stderrPath;

void RemoveIfEmpty(const std::string& path) {
    struct stat st{};
    if (!path.empty() && stat(path.c_str(), &st) == 0 && st.st_size == 0) unlink(path.c_str());
}

void RemoveEmptyStreamFiles() {
    std::fflush(stdout);
    std::fflush(stderr);
    RemoveIfEmpty(g_stdoutPath);
    RemoveIfEmpty(g_stderrPath);
}

void SleepMs(int ms) {
    if (ms <= 0) std::this_thread::yield();
    else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Requests that cross from the program thread to the event thread.
struct Requests {
    std::atomic<bool> dialogWanted{false};
    std::atomic<int> dialogError{0};
    std::atomic<int> dialogLine{0};
    std::atomic<bool> criticalWanted{false};
    std::atomic<int> criticalNumber{0};
    std::atomic<int> answer{-1};  // -1 none yet, else button index
    std::atomic<bool> toneWanted{false};
    std::mutex titleMutex;  // the title is the one shared value wider than a word
    std::string title;
    std::atomic<bool> titleChanged{false};
};

Requests g_requests;

class SdlHost final : public ConsoleHost {
public:
    void Sleep(int ms) override { SleepMs(ms); }

    bool AskContinue(int error, int line) override {
        g_requests.answer.store(-1);
        g_requests.dialogError.store(error);
        g_requests.dialogLine.store(line);
        g_requests.dialogWanted.store(true);
        int answer = -1;
        while ((answer = g_requests.answer.load()) < 0) {
            if (Flags().stopRequested.load()) return false;
            SleepMs(10);
        }
        return answer == 0;
    }

    [[noreturn]] void Critical(int number) override {
        g_requests.answer.store(-1);
        g_requests.criticalNumber.store(number);
        g_requests.criticalWanted.store(true);
        while (g_requests.answer.load() < 0 && !Flags().stopRequested.load()) SleepMs(10);
        RunEndHooks();
        RemoveEmptyStreamFiles();
        std::_Exit(1);
    }

    void Tone(double, int) override { g_requests.toneWanted.store(true); }

    void SetTitle(const std::string& title) override {
        std::lock_guard<std::mutex> lock(g_requests.titleMutex);
        g_requests.title = title;
        g_requests.titleChanged.store(true);
    }
};

// The tone of code 7, generated once; the audio device is opened at the
// first tone so that a machine without sound prints nothing at start-up.
class Bell {
public:
    void Ring() {
        if (failed_) return;
        if (!chunk_ && !Open()) {
            failed_ = true;
            return;
        }
        Mix_PlayChannel(-1, chunk_.get(), 0);
    }
    void Close() {
        if (chunk_) {
            Mix_HaltChannel(-1);
            chunk_.reset();
            Mix_CloseAudio();
        }
    }

private:
    bool Open() {
        // The sound libraries complain on stderr when there is no device.
        // stderr is a buffered file stream here, so their words are flushed
        // out while it still leads nowhere.
        std::fflush(stderr);
        const int saved = dup(2);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved >= 0 && null >= 0) dup2(null, 2);
        bool ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 &&
                  Mix_OpenAudio(22050, AUDIO_S16SYS, 1, 512) == 0;
        std::fflush(stderr);
        if (saved >= 0) {
            dup2(saved, 2);
            close(saved);
        }
        if (null >= 0) close(null);
        if (!ok) return false;
        int rate = 22050, channels = 1;
        Uint16 format = AUDIO_S16SYS;
        Mix_QuerySpec(&rate, &format, &channels);
        const int frames = rate * kBellMs / 1000;
        samples_.assign(static_cast<size_t>(frames * channels), 0);
        for (int i = 0; i < frames; ++i) {
            // A square wave, softened at both ends to avoid clicks.
            const double phase = std::fmod(i * kBellHz / rate, 1.0);
            const double edge = std::min(1.0, std::min(i, frames - i) / (rate * 0.005));
            const auto v = static_cast<int16_t>((phase < 0.5 ? 1 : -1) * 6000 * edge);
            for (int c = 0; c < channels; ++c) samples_[static_cast<size_t>(i * channels + c)] = v;
        }
        chunk_.reset(Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(samples_.data()),
                                       static_cast<Uint32>(samples_.size() * sizeof(int16_t))));
        return chunk_ != nullptr;
    }
    struct ChunkFree {
        void operator()(Mix_Chunk* c) const { Mix_FreeChunk(c); }
    };
    std::unique_ptr<Mix_Chunk, ChunkFree> chunk_;
    std::vector<int16_t> samples_;
    bool failed_ = false;
};

class Window {
public:
    bool Open() {
        surface_ = SDL_SetVideoMode(kWidth, kHeight, 32, SDL_SWSURFACE);
        if (!surface_) return false;
        painter_.Attach(surface_, originX_, originY_);
        plan_.Invalidate();
        return true;
    }

    void SetTitle(const std::string& title) { SDL_WM_SetCaption(title.c_str(), title.c_str()); }

    // Display modes: 0 window, 1 and 2 full screen.
    void ApplyMode(int mode) {
        SharedFlags& f = Flags();
        if (mode == f.displayMode.load()) return;
        SDL_Rect size{0, 0, kWidth, kHeight};
        Uint32 flags = SDL_SWSURFACE;
        if (mode != 0) {
            const auto m = FullScreenMode(mode);
            if (!m) mode = 0;
            else {
                size = *m;
                flags |= SDL_FULLSCREEN;
            }
        }
        // The switch discards what X has not yet handed over: take the
        // keys that came so far into SDL's own queue first.
        SDL_PumpEvents();
        SDL_Surface* s = SDL_SetVideoMode(size.w, size.h, 32, flags);
        if (!s) s = SDL_SetVideoMode(kWidth, kHeight, 32, SDL_SWSURFACE), mode = 0;
        if (!s) return;
        surface_ = s;
        originX_ = (surface_->w - kWidth) / 2;
        originY_ = (surface_->h - kHeight) / 2;
        painter_.Attach(surface_, originX_, originY_);
        SDL_FillRect(surface_, nullptr, 0);
        SDL_Flip(surface_);
        plan_.Invalidate();
        f.displayMode.store(mode);
    }

    int NextMode() {
        const int mode = Flags().displayMode.load();
        if (mode == 0) return FullScreenMode(1) ? 1 : 0;
        if (mode == 1) return FullScreenMode(2) ? 2 : 0;
        return 0;
    }

    // Draws what changed since the last frame: cells, blinking cells whose
    // phase turned, the cursor cell, and the box on top when one is up.
    void Redraw(const DialogBox* box) { painter_.Paint(plan_.Next(Screen(), box)); }

    int OriginX() const { return originX_; }
    int OriginY() const { return originY_; }

private:
    std::optional<SDL_Rect> FullScreenMode(int which) {
        SDL_Rect** modes = SDL_ListModes(nullptr, SDL_FULLSCREEN | SDL_SWSURFACE);
        if (modes == nullptr || modes == reinterpret_cast<SDL_Rect**>(-1)) return std::nullopt;
        std::optional<SDL_Rect> first, second;
        for (int i = 0; modes[i]; ++i) {  // largest first: keep the smallest fitting
            const SDL_Rect& m = *modes[i];
            if (m.w >= kWidth && m.h >= kHeight) first = m;
        }
        if (!first) return std::nullopt;
        for (int i = 0; modes[i]; ++i) {
            const SDL_Rect& m = *modes[i];
            if (m.w >= kWidth && m.h >= kHeight && m.w * 3 == m.h * 4 &&
                (m.w != first->w || m.h != first->h))
                second = m;
        }
        return which == 1 ? first : second;
    }

    SDL_Surface* surface_ = nullptr;
    FramePlan plan_;
    CellPainter painter_;
    int originX_ = 0, originY_ = 0;
};

bool StartVideo() {
    // SDL would fall back on a text-art driver when there is no display;
    // a desktop tool must fail instead, unless the user names a driver.
    if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "x11", 1);
    // Opening the X display fails now and then when another client
    // connects at the same moment.
    for (int attempt = 0; attempt < 6; ++attempt) {
        if (attempt) SleepMs(50);
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) == 0) return true;
    }
    return false;
}

std::atomic<bool> g_programThreadDone{false};

void ProgramThread(void (*program)()) {
    try {
        program();
        EndProgram();
    } catch (const ProgramEnded&) {
    } catch (const std::bad_alloc&) {
        // Memory gone in the console's own work, outside any statement that
        // reports it: the critical box, then the end.
        Host().Critical(257);
    }
    g_programThreadDone.store(true, std::memory_order_release);
}

// How long the event thread waits for the program thread at the end of a
// run before it ends the run without it.
constexpr auto kProgramThreadGrace = std::chrono::seconds(2);

// A desktop session that ends (logout, kill) ends the run in order, as the
// close button does.
void OnTerminate(int) {
    RequestStop();
}

// SDL keeps at most 128 events and drops what comes on top. Keys that pile
// up while a shell command runs, or a fast burst of them, can fill it, and
// a close request behind them would be lost. The filter sees every event
// before it is queued.
int NoteCloseRequest(const SDL_Event* event) {
    if (event->type == SDL_QUIT) RequestStop();
    return 1;
}

void CatchTerminate() {
    struct sigaction sa {};
    sa.sa_handler = OnTerminate;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
    // A write to a closed pipe is an ordinary write error, never the end
    // of the run.
    signal(SIGPIPE, SIG_IGN);
}

// Opens path for the stream's descriptor and puts it in the stream's place
// only once it is open, so a file that cannot be had leaves the stream as
// it was.
void RedirectTo(const std::string& path, int fd, std::FILE* stream, std::string& kept) {
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file < 0) return;
    std::fflush(stream);
    if (dup2(file, fd) >= 0) kept = path;
    close(file);
}

}  // namespace

void RedirectStandardStreams() {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return;
    exe[n] = '\0';
    std::string folder(exe);
    folder.erase(folder.rfind('/') + 1);
    const std::string out = folder + "stdout.txt";
    const std::string err = folder + "stderr.txt";
    if (access(folder.c_str(), W_OK) != 0) return;
    RedirectTo(out, STDOUT_FILENO, stdout, g_stdoutPath);
    RedirectTo(err, STDERR_FILENO, stderr, g_stderrPath);
    std::atexit(RemoveEmptyStreamFiles);
}

int RunConsole(void (*program)()) {
    SdlHost host;
    SetHost(&host);
    ResetRuntime();
    ResetConsole();

    if (!StartVideo()) {
        std::fprintf(stderr, "Unable to init SDL: %s\n", SDL_GetError());
        std::fflush(stderr);
        std::exit(100);
    }
    SDL_WM_SetCaption("Untitled", "Untitled");
    Window window;
    if (!window.Open()) {
        std::fprintf(stderr, "Unable to create the drawing surface: %s\n", SDL_GetError());
        SDL_Quit();
        std::exit(601);
    }
    if (SDL_EnableUNICODE(1) < 0) {
        std::fprintf(stderr, "Unable to start text input: %s\n", SDL_GetError());
        SDL_Quit();
        std::exit(602);
    }
    SDL_EnableKeyRepeat(500, 30);
    SDL_SetEventFilter(NoteCloseRequest);
    WatchCloseRequestsOnTheWire(RequestStop);
    InitClock();
    CatchTerminate();

    std::thread programThread;
    try {
        programThread = std::thread(ProgramThread, program);
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "Unable to create thread: %s\n", e.what());
        SDL_Quit();
        std::exit(1);
    }

    SharedFlags& f = Flags();
    int exitCode = 0;
    Bell bell;
    std::optional<DialogBox> box;
    bool boxIsCritical = false;
    int pendingToggles = 0;
    bool redrawTurn = true;
    bool repeatOn = true;

    auto answerBox = [&](int button) {
        if (button == DialogBox::kNone) return;
        if (!boxIsCritical && button == 0 && f.displayMode.load() != 0) window.ApplyMode(0);
        box.reset();
        g_requests.answer.store(button);
    };

    try {
        while (!f.closeRequested.load() && !f.stopRequested.load()) {
            if (f.eventHold.load()) {
                // A shell command runs: take no input and draw nothing until it ends.
                SDL_EnableKeyRepeat(0, 0);
                while (f.eventHold.load() && !f.closeRequested.load() && !f.stopRequested.load())
                    SleepMs(64);
                SDL_EnableKeyRepeat(500, 30);
                continue;
            }
            const auto frameStart = Clock::now();
            if (redrawTurn) {
                if (g_requests.titleChanged.exchange(false)) {
                    std::lock_guard<std::mutex> lock(g_requests.titleMutex);
                    window.SetTitle(g_requests.title);
                }
                if (g_requests.toneWanted.exchange(false)) bell.Ring();
                if (!box && g_requests.criticalWanted.exchange(false)) {
                    box = MakeCriticalBox(g_requests.criticalNumber.load());
                    boxIsCritical = true;
                }
                if (!box && g_requests.dialogWanted.exchange(false)) {
                    box = MakeErrorDialog(g_requests.dialogError.load(), g_requests.dialogLine.load());
                    boxIsCritical = false;
                }
                const int requested = f.requestedDisplayMode.exchange(-1);
                if (requested >= 0) window.ApplyMode(requested);
                else if (pendingToggles > 0) {
                    --pendingToggles;
                    window.ApplyMode(window.NextMode());
                }
                window.Redraw(box ? &*box : nullptr);
            } else {
                SDL_Event e;
                while (SDL_PollEvent(&e)) {
                    switch (e.type) {
                        case SDL_QUIT:
                            RequestStop();
                            break;
                        case SDL_ACTIVEEVENT:
                            if (e.active.state & SDL_APPINPUTFOCUS) {
                                repeatOn = e.active.gain != 0;
                                SDL_EnableKeyRepeat(repeatOn ? 500 : 0, repeatOn ? 30 : 0);
                            }
                            break;
                        case SDL_KEYDOWN: {
                            const KeyPress key = KeyPressOf(e.key.keysym);
                            if (box) {
                                if (IsStopKey(key)) f.stopRequested.store(true);
                                else answerBox(box->HandleKey(key));
                                break;
                            }
                            if (HandleKeyPress(key) == KeyAction::ToggleFullScreen) ++pendingToggles;
                            break;
                        }
                        case SDL_MOUSEBUTTONDOWN:
                            if (box && e.button.button == SDL_BUTTON_LEFT)
                                answerBox(box->HandleClick(e.button.x - window.OriginX(),
                                                           e.button.y - window.OriginY()));
                            break;
                        default:
                            break;
                    }
                }
            }
            redrawTurn = !redrawTurn;
            std::this_thread::sleep_until(frameStart + std::chrono::milliseconds(16));
        }
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Out of memory\n");
        exitCode = 1;
    }

    // The end of the run, in order: stop, wait for the program thread,
    // close every file, go.
    RequestStop();
    const auto giveUp = Clock::now() + kProgramThreadGrace;
    while (!g_programThreadDone.load(std::memory_order_acquire) && Clock::now() < giveUp)
        SleepMs(10);
    if (!g_programThreadDone.load(std::memory_order_acquire)) {
        // Stuck in a system call (a FIFO, a hung file system): end the run
        // without it. What it wrote is in the files already, which close
        // as the process ends; the scratch folder and empty stream files are
        // removed. Its last statement check makes its files and folder
        // visible here.
        (void)LastCheckedLine();
        f.programThreadLeft.store(true);
        RunEndHooks();
        RemoveEmptyStreamFiles();
        std::_Exit(exitCode);
    }
    programThread.join();
    RunEndHooks();
    bell.Close();
    SDL_Quit();
    RemoveEmptyStreamFiles();
    return exitCode;
}

}  // namespace tc
