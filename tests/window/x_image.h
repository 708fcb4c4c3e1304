#pragma once
// A window's pixels read back from the X server as an Image, for the tests
// and for the small tool that prints what a window shows.
#include <optional>

#include "screen_reader.h"

struct _XDisplay;

namespace wt {

// The window's picture, or nothing when it is not viewable or the server
// refuses (X errors must go to a handler that does not end the process;
// lastError is that handler's record, set to 0 here first).
std::optional<Image> CaptureWindow(_XDisplay* x, unsigned long window, int& lastError);

}  // namespace wt
