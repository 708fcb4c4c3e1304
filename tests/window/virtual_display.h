#pragma once
// A private X server (Xvfb) for the test process, and the few X requests
// the tests make on it through their own connection.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "screen_reader.h"

struct _XDisplay;

namespace wt {

// An X window id (an XID).
using WindowId = unsigned long;

class VirtualDisplay {
public:
    // Started on first use, stopped when the test process ends. Throws when
    // no server can be started.
    static VirtualDisplay& Get();

    const std::string& Name() const { return name_; }  // ":93"

    std::vector<WindowId> TopLevelWindows();
    std::optional<long> WindowPid(WindowId w);           // _NET_WM_PID
    std::optional<std::string> WindowTitle(WindowId w);  // WM_NAME
    bool Viewable(WindowId w);
    bool Exists(WindowId w);

    struct Geometry {
        int width = 0, height = 0;
        int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;  // 0: no hint
    };
    std::optional<Geometry> WindowGeometry(WindowId w);

    std::optional<Image> Capture(WindowId w);

    // What a window manager sends when the user clicks the close button.
    void SendDeleteRequest(WindowId w);

    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

private:
    VirtualDisplay();
    bool TryStart(int number);

    std::string name_;
    pid_t server_ = -1;
    _XDisplay* x_ = nullptr;
};

}  // namespace wt
