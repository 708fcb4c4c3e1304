#include "sdl_view/x_close_watch.h"

// Kept apart: the X headers' macros (None, KeyPress, ...) clash with ours.
#include <SDL/SDL.h>
#include <SDL/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>

namespace tc {

namespace {

Atom g_deleteWindow = None;
void (*g_onClose)() = nullptr;
Bool (*g_decode)(Display*, XEvent*, xEvent*) = nullptr;

Bool DecodeAndWatch(Display* display, XEvent* event, xEvent* wire) {
    const Bool decoded = g_decode(display, event, wire);
    if (decoded && event->type == ClientMessage && event->xclient.format == 32 &&
        static_cast<Atom>(event->xclient.data.l[0]) == g_deleteWindow)
        g_onClose();
    return decoded;
}

}  // namespace

void WatchCloseRequestsOnTheWire(void (*onClose)()) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    info.info.x11.lock_func();
    g_onClose = onClose;
    g_deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    // Xlib keeps a decoder for every core event; ours wraps it.
    g_decode = XESetWireToEvent(display, ClientMessage, DecodeAndWatch);
    info.info.x11.unlock_func();
}

}  // namespace tc
