/*
 * Starts a private Xvfb server for the test process and keeps one Xlib connection to it. Through
 * that connection tests list top-level windows, read a window's pid, title, mapping, size and size
 * hints, and pixels, and ask a window to close. Get hands out one function-local static instance,
 * so the server starts on first use and is stopped by the destructor at process exit. RecordXError
 * replaces Xlib's default handler and only records the error code, so most queries clear
 * g_lastXError before their Xlib call and check it afterwards.
 */
#include "virtual_display.h"

#include "x_image.h"

#include <X11/Xlib.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "child_process.h"

namespace wt {

namespace {

// Display numbers 90 to 389 are tried.
constexpr int kFirstDisplay = 90;
constexpr int kDisplaysToTry = 300;
constexpr Millis kServerStartLimit{20000};

// X errors on windows that just went away are expected here; Xlib's default
// handler would end the test process.
int g_lastXError = 0;
int RecordXError(Display*, XErrorEvent* e) {
    g_lastXError = e->error_code;
    return 0;
}

bool PathExists(const std::string& path) {
    struct stat st{};
    return lstat(path.c_str(), &st) == 0;
}

// Reads what the server writes to its -displayfd once it accepts clients;
// nothing (end of file) when it gave up, for instance on a taken number.
std::string ReadReadyLine(int fd, Millis limit) {
    // The read counts as ready once a whole line has arrived within the limit.
    return ReadUntil(fd, limit, [](const std::string& text) { return text.find('\n') != std::string::npos; });
}

}  // namespace

VirtualDisplay& VirtualDisplay::Get() {
    static VirtualDisplay display;
    return display;
}

VirtualDisplay::VirtualDisplay() {
    // The handler is installed before any connection is opened.
    XSetErrorHandler(RecordXError);
    // Parallel test processes pick numbers from different places so that
    // they seldom race for the same one; a lost race only moves us on.
    const int offset = static_cast<int>(getpid() % kDisplaysToTry);
    for (int i = 0; i < kDisplaysToTry; ++i) {
        // For example, pid 1234 gives offset 34, so the first try is :124; numbers past :389 wrap
        // back to :90.
        const int number = kFirstDisplay + (offset + i) % kDisplaysToTry;
        if (TryStart(number)) return;
    }
    throw std::runtime_error("could not start Xvfb (is it installed?) on any display from :" +
                             std::to_string(kFirstDisplay));
}

bool VirtualDisplay::TryStart(int number) {
    const std::string n = std::to_string(number);
    // A lock file or socket for the number means it is taken, so it is skipped without spawning
    // anything.
    if (PathExists("/tmp/.X" + n + "-lock") || PathExists("/tmp/.X11-unix/X" + n)) return false;
    SpawnOptions options;
    // With -displayfd 3 the server writes a line to descriptor 3 once it accepts clients, which
    // the pipe from SpawnWithPipe receives; -noreset keeps the server from resetting when its last
    // client leaves.
    options.argv = {"Xvfb", ":" + n, "-nolisten", "tcp", "-noreset", "-screen", "0",
                    "1024x768x24", "-displayfd", "3"};
    options.environment = EnvironmentWith({}, {});
    int readyFd = -1;
    const pid_t pid = SpawnWithPipe(options, &SpawnOptions::fd3, readyFd);
    const std::string ready = ReadReadyLine(readyFd, kServerStartLimit);
    close(readyFd);
    // Without a full line, the server gave up or ran out of time, so it is killed and the caller
    // moves on to the next number.
    if (ready.find('\n') == std::string::npos) {
        KillAndReap(pid);
        return false;
    }
    name_ = ":" + n;
    server_ = pid;
    // The server now and then turns a client away when another one connects
    // at the same moment.
    for (int attempt = 0; attempt < 100 && !x_; ++attempt) {
        x_ = XOpenDisplay(name_.c_str());
        if (!x_) std::this_thread::sleep_for(Millis(50));
    }
    if (!x_) {
        KillAndReap(pid);
        server_ = -1;
        throw std::runtime_error("Xvfb " + name_ + " started but refuses connections");
    }
    return true;
}

VirtualDisplay::~VirtualDisplay() {
    if (x_) XCloseDisplay(x_);
    // SIGTERM first, then after 5 seconds a forced kill and reap.
    if (server_ > 0) {
        kill(server_, SIGTERM);
        if (!WaitForExit(server_, Millis(5000))) KillAndReap(server_);
    }
}

std::vector<WindowId> VirtualDisplay::TopLevelWindows() {
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    std::vector<WindowId> out;
    if (XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count)) {
        out.assign(children, children + count);
        if (children) XFree(children);
    }
    return out;
}

std::optional<long> VirtualDisplay::WindowPid(WindowId w) {
    const Atom pidAtom = XInternAtom(x_, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    g_lastXError = 0;
    // Asks for one 32-bit item; Xlib hands format-32 data back as an array of long, hence the
    // cast.
    const int status = XGetWindowProperty(x_, w, pidAtom, 0, 1, False, XA_CARDINAL, &type,
                                          &format, &items, &after, &data);
    std::optional<long> pid;
    if (status == Success && g_lastXError == 0 && data && items == 1 && format == 32)
        pid = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    return pid;
}

std::optional<std::string> VirtualDisplay::WindowTitle(WindowId w) {
    char* name = nullptr;
    g_lastXError = 0;
    if (!XFetchName(x_, w, &name) || !name || g_lastXError) return std::nullopt;
    std::string title(name);
    XFree(name);
    return title;
}

bool VirtualDisplay::Viewable(WindowId w) {
    XWindowAttributes a{};
    g_lastXError = 0;
    return XGetWindowAttributes(x_, w, &a) && !g_lastXError && a.map_state == IsViewable;
}

bool VirtualDisplay::Exists(WindowId w) {
    for (WindowId top : TopLevelWindows())
        if (top == w) return true;
    return false;
}

std::optional<VirtualDisplay::Geometry> VirtualDisplay::WindowGeometry(WindowId w) {
    XWindowAttributes a{};
    g_lastXError = 0;
    if (!XGetWindowAttributes(x_, w, &a) || g_lastXError) return std::nullopt;
    Geometry g;
    g.width = a.width;
    g.height = a.height;
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(x_, w, &hints, &supplied) && !g_lastXError) {
        // Limits are copied only when their flag is set; otherwise the Geometry fields keep their
        // initial values.
        if (hints.flags & PMinSize) g.minWidth = hints.min_width, g.minHeight = hints.min_height;
        if (hints.flags & PMaxSize) g.maxWidth = hints.max_width, g.maxHeight = hints.max_height;
    }
    return g;
}

std::optional<Image> VirtualDisplay::Capture(WindowId w) { return CaptureWindow(x_, w, g_lastXError); }

void VirtualDisplay::SendDeleteRequest(WindowId w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    // The same WM_PROTOCOLS / WM_DELETE_WINDOW client message a window manager sends for a close;
    // XSync makes sure it reaches the server before the call returns.
    e.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x_, w, False, NoEventMask, &e);
    XSync(x_, False);
}

}  // namespace wt
