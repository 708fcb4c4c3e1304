#pragma once
// The window's close button, caught on the X connection itself.

namespace tc {

// SDL throws away the X connection's pending events whenever it switches
// the display mode, a close request among them. This watches for the
// request as Xlib takes it off the wire, before anything can discard it,
// and calls onClose (from inside Xlib: it may only set flags). Call it on
// the event thread once the window is open; without X it does nothing.
void WatchCloseRequestsOnTheWire(void (*onClose)());

}  // namespace tc
