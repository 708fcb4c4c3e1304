/*
 * Joins the one screen, the key ring and the host into the calls the program thread makes, and
 * adds the event-side handler that feeds them. Program-side calls return at once while an error is
 * pending, and screen refusals of colours or cursor moves become error 5. HandleKeyPress decides
 * stop, pause, end of pause or full-screen, pushes translated keys into the ring that PollKey
 * pops, and raises the key-went-down flag that WaitKey polls.
 */
#include "console/console.h"

#include "runtime/runtime.h"

namespace tc {

namespace {

KeyBuffer g_keys;

void Bell() {
    Host().Tone(kBellHz, kBellMs);
    Host().Sleep(kBellHoldMs);
}

struct BellScreen : TextScreen {
    // Every bell the screen signals plays the tone and then blocks the caller for kBellHoldMs.
    BellScreen() { onBell = Bell; }
};

}  // namespace

TextScreen& Screen() {
    // As a function-local static, the screen is built on first use with the bell already hooked.
    static BellScreen screen;
    return screen;
}

KeyBuffer& Keys() { return g_keys; }

void ResetConsole() {
    Screen().Reset();
    Screen().onBell = Bell;  // a test may have hooked it
    g_keys.Clear();
}

void SetTitle(const std::string& title) {
    if (ErrorPending()) return;
    Host().SetTitle(title);
}

void ClearScreen() {
    if (ErrorPending()) return;
    Screen().ClearScreen();
}

void SetColours(int foreground, int background) {
    if (ErrorPending()) return;
    if (!Screen().SetColours(foreground, background)) RaiseError(5);
}

void MoveCursor(int row, int column) {
    if (ErrorPending()) return;
    if (!Screen().MoveCursor(row, column)) RaiseError(5);
}

void PrintText(const std::string& text, bool endLine) {
    if (ErrorPending()) return;
    Screen().PrintText(text, endLine);
}

void PrintLine(const std::string& text) {
    if (ErrorPending()) return;
    Screen().PrintLine(text);
}

std::string PollKey() {
    // This yield to the host happens even while an error is pending, so the event side still gets
    // its turn.
    Host().Sleep(0);
    if (ErrorPending()) return std::string();
    const auto key = g_keys.Pop();
    if (!key) return std::string();
    if (key->character != 0) return std::string(1, static_cast<char>(key->character));
    // A key with no character comes back as two chars, NUL then the scan code. A key with neither
    // gives a lone NUL.
    if (key->scan != 0) return std::string{'\0', static_cast<char>(key->scan)};
    return std::string(1, '\0');
}

void WaitKey() {
    if (ErrorPending()) return;
    SharedFlags& f = Flags();
    // Because the flag is cleared first, only a press after this call ends the wait. A stop
    // request also ends it.
    f.keyWentDown.store(false);
    while (!f.keyWentDown.load() && !f.stopRequested.load()) Host().Sleep(32);
}

KeyAction HandleKeyPress(const KeyPress& key) {
    SharedFlags& f = Flags();
    KeyAction action = KeyAction::None;
    if (IsStopKey(key)) {
        RequestStop();
    } else if (IsPauseKey(key)) {
        f.pauseRequested.store(true);
        f.checkRequested.store(true);
    } else if (f.pauseRequested.load()) {
        f.pauseRequested.store(false);
    } else if (IsFullScreenToggle(key)) {
        action = KeyAction::ToggleFullScreen;
    } else if (const auto entry = TranslateKey(key)) {
        // When the ring already holds 15 keys, Push refuses and this key is lost.
        g_keys.Push(*entry);
    }
    f.keyWentDown.store(true);
    return action;
}

}  // namespace tc
