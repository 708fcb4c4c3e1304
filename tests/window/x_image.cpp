/*
 * Copies a viewable window's pixels from the X server into an Image, one packed 0xRRGGBB value per
 * pixel in row-major order. Any X error recorded by the caller's handler, or a window that is not
 * viewable, yields nothing.
 */
#include "x_image.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace wt {

std::optional<Image> CaptureWindow(_XDisplay* x, unsigned long w, int& lastError) {
    XWindowAttributes a{};
    lastError = 0;
    // lastError is cleared first, so any nonzero value here can only come from this attributes
    // request.
    if (!XGetWindowAttributes(x, w, &a) || lastError || a.map_state != IsViewable)
        return std::nullopt;
    XImage* raw = XGetImage(x, w, 0, 0, static_cast<unsigned>(a.width),
                            static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    // The sync makes any error from XGetImage reach the handler before lastError is checked.
    XSync(x, False);
    if (!raw || lastError) {
        if (raw) XDestroyImage(raw);
        return std::nullopt;
    }
    struct Release {
        void operator()(XImage* i) const { XDestroyImage(i); }
    };
    std::unique_ptr<XImage, Release> image(raw);
    // Counts the mask's trailing zero bits, so a mask of 0xFF00 gives 8 and a zero mask gives 0.
    auto shiftOf = [](unsigned long mask) {
        int s = 0;
        while (mask && !(mask & 1)) mask >>= 1, ++s;
        return s;
    };
    const int rs = shiftOf(raw->red_mask), gs = shiftOf(raw->green_mask), bs = shiftOf(raw->blue_mask);
    Image out;
    out.width = a.width;
    out.height = a.height;
    out.pixels.resize(static_cast<size_t>(a.width) * a.height);
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const unsigned long p = XGetPixel(raw, x, y);
            const uint32_t r = ((p & raw->red_mask) >> rs) & 0xFF;
            const uint32_t g = ((p & raw->green_mask) >> gs) & 0xFF;
            const uint32_t b = ((p & raw->blue_mask) >> bs) & 0xFF;
            // Each channel is cut to 8 bits above, so every value fits in 0xRRGGBB.
            out.pixels[static_cast<size_t>(y) * a.width + x] = (r << 16) | (g << 8) | b;
        }
    }
    return out;
}

}  // namespace wt
