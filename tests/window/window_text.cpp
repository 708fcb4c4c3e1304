// Prints the 25 text rows a TalloCalc window shows, trailing spaces cut,
// so that a shell script can wait for a screen instead of sleeping.
//
//   window_text WINDOW-ID      (decimal or 0x hex; the display from DISPLAY)
//
// Exit 1 when the window cannot be read (not there, not viewable, not
// 640 x 400).
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

#include "x_image.h"

namespace {

int g_lastError = 0;
int RecordError(Display*, XErrorEvent* e) {
    g_lastError = e->error_code;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_text WINDOW-ID\n");
        return 2;
    }
    const unsigned long window = std::strtoul(argv[1], nullptr, 0);
    Display* x = XOpenDisplay(nullptr);
    if (!x) return 1;
    XSetErrorHandler(RecordError);
    const auto image = wt::CaptureWindow(x, window, g_lastError);
    XCloseDisplay(x);
    if (!image || image->width != 640 || image->height != 400) return 1;
    const wt::TextCells cells = wt::ReadCells(*image);
    for (int row = 1; row <= wt::TextCells::kRows; ++row)
        std::printf("%s\n", cells.RowText(row).c_str());
    return 0;
}
