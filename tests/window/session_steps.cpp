/*
 * Builds the screen checks and key-driven steps that window tests share, plus helpers that write
 * input files and rebuild expected reports. Each check maps the read TextCells to a string, which
 * is empty when the screen matches and otherwise says what is wrong and where. Steps drive a
 * ProgramRun through Keys, WaitFor and PressUntil with these checks, and they build on each other:
 * ReachPointerQuestion and ReachLoadErrorBox begin with ReachFirstQuestion, so they start from the
 * banner. The report helpers rebuild byte for byte what the program writes, with CR LF line ends.
 */
#include "session_steps.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

namespace wt {

namespace {

// Double-line frame characters as single bytes, compared with Cell::ch values read from the
// screen.
constexpr char kTopLeft = '\xC9', kTopRight = '\xBB', kBottomLeft = '\xC8', kBottomRight = '\xBC';
constexpr char kSide = '\xBA';

// Only uppercase A-F count, so a lowercase hex digit makes IntroNumbers fail.
bool IsHexDigit(unsigned char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F'); }

std::string At(int row, int column) {
    return " at row " + std::to_string(row) + ", column " + std::to_string(column);
}

}  // namespace

// Blanks only need a black background, but anything else must be an uppercase hex digit in 7 on 0;
// the check passes only once at least 20 digits are on screen, so an almost empty screen is not
// yet taken for the intro.
ScreenCheck IntroNumbers() {
    return [](const TextCells& s) -> std::string {
        int digits = 0;
        for (int r = 1; r <= TextCells::kRows; ++r) {
            for (int c = 1; c <= TextCells::kColumns; ++c) {
                const Cell& cell = s.At(r, c);
                if (!cell.readable) return "an unreadable cell" + At(r, c);
                if (cell.ch == ' ') {
                    if (cell.bg != 0) return "a blank that is not black" + At(r, c);
                    continue;
                }
                if (!IsHexDigit(cell.ch)) return "a character that is no hex digit" + At(r, c);
                if (cell.fg != 7 || cell.bg != 0) return "a digit not light grey on black" + At(r, c);
                ++digits;
            }
        }
        if (digits < 20) return "only " + std::to_string(digits) + " digits so far";
        return "";
    };
}

// Each banner row must match kBanner as text, be 7 on 1 over the text's length, and be 7 on 0 to
// column 80; for "By 'Orlek'" (10 long) that is columns 1-10 blue and 11-80 black. Rows below 3
// are left to other checks.
ScreenCheck Banner() {
    return [](const TextCells& s) -> std::string {
        for (int r = 1; r <= 3; ++r) {
            const std::string& text = kBanner[static_cast<size_t>(r - 1)];
            const int n = static_cast<int>(text.size());
            if (s.RowText(r) != text)
                return "row " + std::to_string(r) + " is \"" + s.RowText(r) + "\"";
            if (!s.HasColours(r, 1, n, 7, 1)) return "row " + std::to_string(r) + " is not light grey on blue";
            if (!s.HasColours(r, n + 1, TextCells::kColumns - n, 7, 0))
                return "row " + std::to_string(r) + " is not black after its text";
        }
        return "";
    };
}

// Testing one cell at a time lets the message name the first cell that fails.
ScreenCheck AllColours(int fg, int bg) {
    return [fg, bg](const TextCells& s) -> std::string {
        for (int r = 1; r <= TextCells::kRows; ++r)
            for (int c = 1; c <= TextCells::kColumns; ++c)
                if (!s.HasColours(r, c, 1, fg, bg))
                    return "a cell not in colours " + std::to_string(fg) + "/" + std::to_string(bg) + At(r, c);
        return "";
    };
}

// A row passes when RowText is empty, whatever its colours.
ScreenCheck BlankFrom(int row) {
    return [row](const TextCells& s) -> std::string {
        for (int r = row; r <= TextCells::kRows; ++r)
            if (!s.RowText(r).empty()) return "row " + std::to_string(r) + " is \"" + s.RowText(r) + "\", not blank";
        return "";
    };
}

// at->second is 1-based, so at->second - 1 is the caption's string index: rfind searches left from
// there for the top-left corner and find searches right for the top-right, which fixes the box's
// two side columns.
ScreenCheck ErrorBox(int error, int line, const std::string& words) {
    return [=](const TextCells& s) -> std::string {
        const std::string caption = " Unhandled Error #" + std::to_string(error) + " ";
        const auto at = s.Find(caption);
        if (!at) return "no box with the caption \"" + caption + "\"";
        const int top = at->first;
        const std::string edge = s.Row(top);
        const auto left = edge.rfind(kTopLeft, static_cast<size_t>(at->second - 1));
        const auto right = edge.find(kTopRight, static_cast<size_t>(at->second - 1));
        if (left == std::string::npos || right == std::string::npos)
            return "the caption is not in a double-line top edge";
        // Yields the text between the side bars, or an empty string when either column lacks a
        // side bar, so a row outside the box never matches.
        const auto inside = [&](int r) {
            const std::string row = s.Row(r);
            return row[left] == kSide && row[right] == kSide ? row.substr(left + 1, right - left - 1)
                                                             : std::string();
        };
        const std::vector<std::string> lines = {"Line:" + std::to_string(line), words, "Continue?"};
        // The "Line:" row may be anywhere below the top edge, but the words and "Continue?" must
        // be on the two rows right after it.
        int r = top + 1;
        while (r <= TextCells::kRows && inside(r).find(lines[0]) == std::string::npos) ++r;
        if (r > TextCells::kRows) return "no \"" + lines[0] + "\" inside the box";
        for (size_t i = 1; i < lines.size(); ++i)
            if (r + static_cast<int>(i) > TextCells::kRows ||
                inside(r + static_cast<int>(i)).find(lines[i]) == std::string::npos)
                return "no \"" + lines[i] + "\" on the line after \"" + lines[i - 1] + "\"";
        // The button search starts just after "Continue?", and both buttons must be on the same
        // row.
        int buttons = r + 3;
        while (buttons <= TextCells::kRows && inside(buttons).find("[ Yes  ]") == std::string::npos) ++buttons;
        if (buttons > TextCells::kRows || inside(buttons).find("[  No  ]") == std::string::npos)
            return "no row with the buttons [ Yes  ] and [  No  ]";
        // Rows with a side bar in the left column are passed over; the first other row must hold
        // both bottom corners.
        int bottom = buttons + 1;
        while (bottom <= TextCells::kRows && s.Row(bottom)[left] == kSide) ++bottom;
        if (bottom > TextCells::kRows || s.Row(bottom)[left] != kBottomLeft ||
            s.Row(bottom)[right] != kBottomRight)
            return "the box has no double-line bottom edge";
        return "";
    };
}

// The state lives behind a shared_ptr, so every copy of the returned function shares it. Any
// change of screen restarts the clock, and the check passes once the same screen has lasted at
// least period, so the first call passes only when period is zero.
ScreenCheck Steady(Millis period) {
    struct Seen {
        std::optional<TextCells> screen;
        std::chrono::steady_clock::time_point since;
    };
    auto seen = std::make_shared<Seen>();
    return [seen, period](const TextCells& s) -> std::string {
        const auto now = std::chrono::steady_clock::now();
        if (!seen->screen || !(*seen->screen == s)) {
            seen->screen = s;
            seen->since = now;
        }
        return now - seen->since >= period ? "" : "the screen is still changing";
    };
}

// The screen is captured by value, so later changes to the caller's copy do not affect the check.
ScreenCheck DifferentFrom(const TextCells& screen) {
    return [screen](const TextCells& s) -> std::string {
        return s == screen ? "the screen has not changed" : "";
    };
}

TextCells ReachBanner(ProgramRun& run) {
    run.WaitFor("the intro", IntroNumbers());
    run.Keys({"space"});
    return run.PressUntil("shift", "the banner", Banner());
}

TextCells ReachFolderWait(ProgramRun& run, const ScreenCheck& folderRow) {
    // A Shift pressed before the wait begins is lost; the shell command may
    // take long on a loaded machine, so a press is repeated only after a
    // generous while without any sign of it.
    constexpr Millis kRetry{4000};
    // Each pass of the outer loop sends one Shift, then polls every 20 ms for up to kRetry for
    // either sign that the banner's wait took it; once kPatience is used up, the result comes from
    // WaitFor with Millis(0).
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        run.Keys({"shift"});
        const auto retry = std::chrono::steady_clock::now() + kRetry;
        while (std::chrono::steady_clock::now() < retry) {
            // A scratch file naming the work folder shows the Shift got through, so no further
            // Shift is sent and WaitFor only waits for the folder row.
            if (ScratchFolderNaming(run.WorkFolder())) return run.WaitFor("the folder row", folderRow);
            if (auto screen = run.Capture(); screen && folderRow(*screen).empty()) return *screen;
            std::this_thread::sleep_for(Millis(20));
        }
    }
    return run.WaitFor("the folder row", folderRow, Millis(0));
}

// The prompt has no trailing space, since a row's text is compared without its trailing spaces.
TextCells ReachFirstQuestion(ProgramRun& run) {
    return run.PressUntil("shift", "the first question",
                          AllOf({RowIs(1, "Base offset$:"), BlankFrom(2)}));
}

TextCells ReachPointerQuestion(ProgramRun& run) {
    ReachFirstQuestion(run);
    // The two Enters answer the two offset questions with empty texts.
    run.Keys({"Return", "Return"});
    return run.WaitFor("the pointer question", RowIs(4, "Pointers ('X'=Load):"));
}

void AskToLoad(ProgramRun& run) {
    ReachPointerQuestion(run);
    run.Keys({"shift+x", "Return"});
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

TextCells Answer(ProgramRun& run, int row, const std::string& prompt, const std::string& answer,
                 int nextRow, const std::string& nextPrompt) {
    auto keys = ProgramRun::KeysOf(answer);
    keys.push_back("Return");
    run.Keys(keys);
    std::string trimmedNext = nextPrompt;
    // The next prompt loses its trailing spaces the same way, for example "Strip amt$: " becomes
    // "Strip amt$:"; the answered row keeps its space because the answer follows it.
    trimmedNext.erase(trimmedNext.find_last_not_of(' ') + 1);
    return run.WaitFor("the question \"" + nextPrompt + "\"",
                       AllOf({RowIs(row, prompt + answer), RowIs(nextRow, trimmedNext)}));
}

TextCells ReachLoadErrorBox(ProgramRun& run) {
    ReachFirstQuestion(run);
    Answer(run, 1, "Base offset$: ", "70000", 2, "Strip amt$: ");
    Answer(run, 2, "Strip amt$: ", "8000", 4, "Pointers ('X'=Load): ");
    run.Keys({"shift+x", "Return"});
    return run.WaitFor("the box for error 53",
                       AllOf({ErrorBox(53, 67, "File not found"), RowIs(1, "Base offset$: 70000"),
                              RowIs(2, "Strip amt$: 8000"), RowIs(3, ""),
                              RowIs(4, "Pointers ('X'=Load): X")}));
}

std::string ReportText(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

// The header block is fixed except for the two offsets, and the track rows go between the column
// header's blank line and "EOF".
std::string ReportOf(const std::string& baseOffset, const std::string& stripAmt,
                     const std::vector<std::string>& trackRows) {
    std::vector<std::string> lines = {
        "POINTERS",
        "",
        "Settings:",
        " Base offset$ = " + baseOffset,
        " Strip amt$ = " + stripAmt,
        " Cntr opt =  0",
        " Cntr Base =  0",
        " Endian opt =  0",
        " Negfix =  0",
        std::string(34, '-'),
        "",
        "Start$" + std::string(8, ' ') + "End$" + std::string(10, ' ') + "Track #" +
            std::string(7, ' ') + "Size$",
        "",
    };
    lines.insert(lines.end(), trackRows.begin(), trackRows.end());
    lines.push_back("EOF");
    return ReportText(lines);
}

// Pointer i is 4 * i in at least four uppercase hex digits: a count of 3 gives "00040008000C".
std::string PointerRun(int count) {
    std::string run;
    char piece[16];
    for (int i = 1; i <= count; ++i) {
        std::snprintf(piece, sizeof piece, "%04X", 4 * i);
        run += piece;
    }
    return run;
}

namespace {
// Pads an item to 14 characters, or to 28 when it already has 14 or more; "4" gets 13 spaces.
std::string Zoned(const std::string& item) {
    return item + std::string(item.size() < 14 ? 14 - item.size() : 28 - item.size(), ' ');
}
}  // namespace

// Makes count - 1 rows for pointers 1 to count - 1: row i spans 4i to 4i + 3 in unpadded hex, with
// track number i - 1 after a space and size 3. For i = 1 that is "4", "7" and " 0", each padded to
// 14, then "3".
std::vector<std::string> PointerRunTrackRows(int count) {
    std::vector<std::string> rows;
    char start[16], end[16];
    for (int i = 1; i < count; ++i) {
        std::snprintf(start, sizeof start, "%X", 4 * i);
        std::snprintf(end, sizeof end, "%X", 4 * i + 3);
        rows.push_back(Zoned(start) + Zoned(end) + Zoned(" " + std::to_string(i - 1)) + "3");
    }
    return rows;
}

}  // namespace wt
