// Looks at a window on the X display for the benchmark script.
//
//   x_probe wait WINDOW MS CONDITION...         until every condition holds:
//                                               glyph:ROW:COLUMN, empty:ROW:COLUMN
//                                               or pixel:X:Y:RRGGBB
//   x_probe latency WINDOW ROW COLUMN COUNT     types COUNT zeros into the cells
//                                               from ROW,COLUMN on and prints, per
//                                               key, the ms from the key press
//                                               until its glyph is on the screen
//
// Keys go in through XTEST, as a keyboard's would. The window is WINDOW's
// 80 x 25 cells of 8 x 16 pixels; pixel row 14 of a cell (the cursor) and
// row 15 are never part of a glyph here, so row 15 gives the background.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCellW = 8, kCellH = 16, kGlyphRows = 14;

Display* g_x = nullptr;

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

struct Pixels {
    int w = 0, h = 0;
    std::vector<unsigned long> p;
    unsigned long At(int x, int y) const { return p[static_cast<size_t>(y * w + x)]; }
};

bool Grab(Window w, int x, int y, int width, int height, Pixels& out) {
    XImage* img = XGetImage(g_x, w, x, y, width, height, AllPlanes, ZPixmap);
    if (!img) return false;
    out.w = width;
    out.h = height;
    out.p.resize(static_cast<size_t>(width * height));
    for (int yy = 0; yy < height; ++yy)
        for (int xx = 0; xx < width; ++xx) out.p[static_cast<size_t>(yy * width + xx)] = XGetPixel(img, xx, yy);
    XDestroyImage(img);
    return true;
}

// Whether the cell shows anything but its background in its glyph rows.
bool CellHasGlyph(Window w, int row, int column) {
    Pixels px;
    if (!Grab(w, (column - 1) * kCellW, (row - 1) * kCellH, kCellW, kCellH, px)) return false;
    const unsigned long bg = px.At(0, kCellH - 1);
    for (int y = 0; y < kGlyphRows; ++y)
        for (int x = 0; x < kCellW; ++x)
            if (px.At(x, y) != bg) return true;
    return false;
}

template <typename Pred>
bool WaitFor(int ms, Pred&& pred) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

// XTEST, loaded at run time: only the library (which xdotool needs too) is
// on the machine, not its headers.
using FakeKey = int (*)(Display*, unsigned int, Bool, unsigned long);

FakeKey LoadFakeKey() {
    void* lib = dlopen("libXtst.so.6", RTLD_NOW);
    if (!lib) return nullptr;
    return reinterpret_cast<FakeKey>(dlsym(lib, "XTestFakeKeyEvent"));
}

int Latency(Window w, int row, int column, int count) {
    const FakeKey fakeKey = LoadFakeKey();
    if (!fakeKey) {
        std::fprintf(stderr, "x_probe: XTEST is not available\n");
        return 1;
    }
    const KeyCode zero = XKeysymToKeycode(g_x, XK_0);
    std::mt19937 rng(42);
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        const int c = column + i;
        const int r = row + (c - 1) / 80;
        const int cc = (c - 1) % 80 + 1;
        if (CellHasGlyph(w, r, cc)) {
            std::fprintf(stderr, "x_probe: cell %d,%d is not empty\n", r, cc);
            return 1;
        }
        // Out of step with the window's 16 ms frames.
        std::this_thread::sleep_for(std::chrono::milliseconds(60 + rng() % 47));
        const auto t0 = Clock::now();
        fakeKey(g_x, zero, True, 0);
        fakeKey(g_x, zero, False, 0);
        XFlush(g_x);
        bool seen = false;
        while (Clock::now() - t0 < std::chrono::seconds(2)) {
            if (CellHasGlyph(w, r, cc)) {
                seen = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(250));
        }
        if (!seen) {
            std::fprintf(stderr, "x_probe: key %d never showed\n", i + 1);
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    for (double v : ms) std::printf("%.2f\n", v);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: x_probe wait|latency WINDOW ...\n");
        return 2;
    }
    g_x = XOpenDisplay(nullptr);
    if (!g_x) {
        std::fprintf(stderr, "x_probe: no display\n");
        return 1;
    }
    XSetErrorHandler(IgnoreErrors);
    const std::string what = argv[1];
    const Window w = std::strtoul(argv[2], nullptr, 0);
    if (what == "wait") {
        std::vector<std::function<bool()>> conditions;
        for (int i = 4; i < argc; ++i) {
            const std::string c = argv[i];
            int a = 0, b = 0;
            unsigned colour = 0;
            if (std::sscanf(c.c_str(), "glyph:%d:%d", &a, &b) == 2) {
                conditions.push_back([=] { return CellHasGlyph(w, a, b); });
            } else if (std::sscanf(c.c_str(), "empty:%d:%d", &a, &b) == 2) {
                conditions.push_back([=] { return !CellHasGlyph(w, a, b); });
            } else if (std::sscanf(c.c_str(), "pixel:%d:%d:%x", &a, &b, &colour) == 3) {
                conditions.push_back([=] {
                    Pixels px;
                    return Grab(w, a, b, 1, 1, px) && (px.At(0, 0) & 0xFFFFFF) == colour;
                });
            } else {
                std::fprintf(stderr, "x_probe: unknown condition '%s'\n", c.c_str());
                return 2;
            }
        }
        return WaitFor(std::atoi(argv[3]), [&] {
                   for (const auto& c : conditions)
                       if (!c()) return false;
                   return true;
               })
                   ? 0
                   : 1;
    }
    if (what == "latency" && argc >= 6)
        return Latency(w, std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    std::fprintf(stderr, "x_probe: unknown request\n");
    return 2;
}
