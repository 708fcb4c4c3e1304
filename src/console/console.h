#pragma once
// The console as the program thread sees it: one screen, one key ring, and
// the operations the calculator calls. Each does nothing while an error is
// pending.
#include <string>

#include "console/key_buffer.h"
#include "console/key_translate.h"
#include "console/text_screen.h"

namespace tc {

TextScreen& Screen();
KeyBuffer& Keys();

// Screen and keys back to the start state (start-up and tests).
void ResetConsole();

void SetTitle(const std::string& title);
void ClearScreen();
void SetColours(int foreground, int background);
void MoveCursor(int row, int column);
void PrintText(const std::string& text, bool endLine);
void PrintLine(const std::string& text);
std::string PollKey();
void WaitKey();

// The tone of code 7 and the hold after it.
inline constexpr double kBellHz = 783.99;
inline constexpr int kBellMs = 200;
inline constexpr int kBellHoldMs = 250;

// Event side: what a key press asks of the event thread besides the buffer.
enum class KeyAction { None, ToggleFullScreen };

// Handles one key press (or repeat) on the event side: stop and pause keys,
// the end of a pause, Alt+Enter, translation into the ring, and the
// key-went-down flag.
KeyAction HandleKeyPress(const KeyPress& key);

}  // namespace tc
