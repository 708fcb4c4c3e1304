#pragma once
// The 80 x 25 screen memory with its cursor and colours, and the printing
// rules of the PC text console. Written by the program thread, read by the
// event thread while it draws: every shared value is atomic.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tc {

class TextScreen {
public:
    static constexpr int kColumns = 80;
    static constexpr int kRows = 25;
    static constexpr int kScrollTop = 1;
    static constexpr int kScrollBottom = 24;
    static constexpr int kCursorScanLine = 14;  // one pixel row, 0-based
    static constexpr uint8_t kStartAttribute = 7;

    // A cell packs the character (low byte) and the attribute (high byte).
    static constexpr uint16_t MakeCell(uint8_t ch, uint8_t attr) {
        return static_cast<uint16_t>(ch | (attr << 8));
    }
    using Cells = std::array<uint16_t, kColumns * kRows>;

    TextScreen();

    // Back to the start state: blank in attribute 7, cursor home and hidden.
    void Reset();

    uint16_t Cell(int row, int column) const;  // 1-based
    uint8_t CharAt(int row, int column) const { return Cell(row, column) & 0xFF; }
    uint8_t AttrAt(int row, int column) const { return Cell(row, column) >> 8; }
    Cells Snapshot() const;
    void Restore(const Cells& cells);

    int Row() const { return row_.load(std::memory_order_relaxed); }
    int Column() const { return column_.load(std::memory_order_relaxed); }
    bool WrapPending() const { return wrap_.load(std::memory_order_relaxed); }
    void SetCursorState(int row, int column, bool wrapPending);
    bool CursorVisible() const { return cursorVisible_.load(std::memory_order_relaxed); }
    void SetCursorVisible(bool visible) { cursorVisible_.store(visible, std::memory_order_relaxed); }

    int Foreground() const { return foreground_; }
    int Background() const { return background_; }
    uint8_t CurrentAttribute() const;

    void PrintText(const std::string& text, bool endLine);
    void PrintLine(const std::string& text);
    void ClearScreen();
    bool SetColours(int foreground, int background);  // false: out of range
    bool MoveCursor(int row, int column);             // false: off the screen

    // Code 7: the owner sounds the tone and holds the thread.
    std::function<void()> onBell;

    // One line per row: 80 characters (control codes as '.'), for tests.
    std::string DumpText() const;
    // One line per row: 80 two-digit hex attributes.
    std::string DumpAttributes() const;

private:
    void Put(uint8_t ch, bool last, bool endLine, bool& endedByWrap);
    void EndLine();
    void ScrollRegion();
    void Store(int row, int column, uint16_t cell);

    std::array<std::atomic<uint16_t>, kColumns * kRows> cells_;
    std::atomic<int> row_{1};
    std::atomic<int> column_{1};
    std::atomic<bool> wrap_{false};
    std::atomic<bool> cursorVisible_{false};
    int foreground_ = 7;
    int background_ = 0;
};

}  // namespace tc
