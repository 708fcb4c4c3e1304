// The line editor driven by any key sequence on the headless console, over
// several questions in a row starting anywhere on the screen. The run always
// ends, and after every question the whole screen is the screen it started
// from with the prompt and the accepted answer printed on it, and the target
// holds that answer's value.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "console/answer_validator.h"
#include "console/console.h"
#include "console/headless_host.h"
#include "console/line_input.h"
#include "runtime/runtime.h"

namespace {

using tc::AnswerKind;
using tc::KeyPress;
using tc::kMaxAnswer;
using tc::kTabWidth;
using tc::TextScreen;

// ---- Keys from bytes --------------------------------------------------------

// A key of a national layout, which the model knows by its character alone.
constexpr int kLayoutKey = 233;

const char kCommon[] = "0123456789ABCDEFabcdef&HhOo-\",X \r\b\t\x1b";

const int kSyms[] = {
    tc::kKeyReturn,   tc::kKeyBackspace,  tc::kKeyTab,        tc::kKeyEscape,
    tc::kKeySpace,    tc::kKeyLeft,       tc::kKeyRight,      tc::kKeyUp,
    tc::kKeyDown,     tc::kKeyHome,       tc::kKeyEnd,        tc::kKeyInsert,
    tc::kKeyDelete,   tc::kKeyF1,         tc::kKeyF10,        tc::kKeyF11,
    tc::kKeyF12,      tc::kKeyF15,        tc::kKeyPause,      tc::kKeyBreak,
    tc::kKeyNumLock,  tc::kKeyScrollLock, tc::kKeyCapsLock,   tc::kKeyLeftShift,
    tc::kKeyPad0,     tc::kKeyPad5,       tc::kKeyPad7,       tc::kKeyPadPeriod,
    tc::kKeyPadEnter, tc::kKeyPadMinus,   tc::kKeyPadPlus,    tc::kKeyPadDivide,
    'a', 'g', 'h', 'i', 'j', 'm', 'z', '1', '2', '6', '-', '[', '\\', ']', kLayoutKey, 0,
};

const int kMods[] = {
    0,
    tc::kModLeftShift,
    tc::kModLeftCtrl,
    tc::kModLeftAlt,
    tc::kModRightAlt,
    tc::kModNumLock,
    tc::kModCapsLock,
    tc::kModNumLock | tc::kModLeftShift,
    tc::kModLeftCtrl | tc::kModLeftShift,
    tc::kModLeftAlt | tc::kModLeftCtrl,
    tc::kModAltGr,
};

// The character a key press carries: none, the control code that goes with
// Ctrl, or the byte read as Latin-1 or as a few wider characters.
uint16_t UnicodeOf(uint8_t b, int sym) {
    switch (b % 8) {
        case 0: return 0;
        case 1: return (sym >= 'a' && sym <= 'z') ? static_cast<uint16_t>(sym - 'a' + 1) : 0;
        case 2: return static_cast<uint16_t>(sym > 0 && sym < 128 ? sym : 0);
        case 3: return static_cast<uint16_t>(0xFF01 + b % 94);  // full width
        case 4: return 0x263A;                                  // code 1's picture
        case 5: return 0x20AC;                                  // no code
        default: return b;
    }
}

struct Cursor {
    int row = 1, column = 1;
    bool wrap = false;
};

Cursor CursorOf(const TextScreen& s) { return {s.Row(), s.Column(), s.WrapPending()}; }

// ---- What the editor must do with the keys ----------------------------------

// One question as the keys shape it: the answer, and whether a tone rang with
// the cursor past the last column after the answer was last printed (the
// tone's empty print then ends the line).
struct Question {
    std::string answer;
    bool bellAtEdge = false;
    bool entered = false;
};

bool Acceptable(const std::string& a, AnswerKind kind) {
    return tc::ValidateAnswer(a, kind).acceptable;
}

// Config of question q, taken from the head of the input in turn.
struct Setup {
    AnswerKind kind;
    std::string prompt;
};

Setup SetupOf(const std::vector<uint8_t>& head, size_t q) {
    const uint8_t b = head[2 + q % 4];
    static const char* kPrompts[] = {
        "", "Base offset$: ", "N:", "Cntr opt (0=dec 1=hex):",
        "A prompt of exactly eighty characters, so the answer starts on a line of its own.",
    };
    Setup s;
    s.kind = (b & 1) ? AnswerKind::Integer16 : AnswerKind::Text;
    std::string p = kPrompts[(b >> 1) % 5];
    if (p.size() > 80) p.resize(80);
    s.prompt = p;
    return s;
}

// The screen the question must leave: printing as the editor prints.
class Painter {
public:
    Painter() : work_(std::make_unique<TextScreen>()) {}

    // The start of a question: the live screen as found, the prompt printed.
    void Begin(const TextScreen::Cells& cells, Cursor at, int fg, int bg, const std::string& prompt) {
        work_->Restore(cells);
        work_->SetColours(fg, bg);
        work_->SetCursorState(at.row, at.column, at.wrap);
        work_->PrintText(prompt, false);
        start_ = work_->Snapshot();
        startCursor_ = CursorOf(*work_);
        fg_ = fg;
        bg_ = bg;
    }

    // The answer printed from the start, one character at a time.
    void Paint(const Question& q, bool endQuestion) {
        work_->Restore(start_);
        work_->SetColours(fg_, bg_);
        work_->SetCursorState(startCursor_.row, startCursor_.column, startCursor_.wrap);
        for (char c : q.answer) work_->PrintText(std::string(1, c), false);
        if (q.bellAtEdge) work_->PrintText("\a", false);
        if (endQuestion && q.entered) work_->PrintText(std::string(), true);
    }

    bool AtEdge(const Question& q) {
        Paint(Question{q.answer, false, false}, false);
        return work_->WrapPending();
    }

    const TextScreen& Screen() const { return *work_; }

private:
    std::unique_ptr<TextScreen> work_;
    TextScreen::Cells start_{};
    Cursor startCursor_;
    int fg_ = 7, bg_ = 0;
};

// Applies one character code that reached the editor.
// Returns true for Enter.
bool Edit(Question& q, AnswerKind kind, uint8_t code, Painter& painter) {
    auto type = [&](char ch) {
        if (q.answer.size() >= kMaxAnswer) return;
        q.answer.push_back(ch);
        q.bellAtEdge = false;
        if (Acceptable(q.answer, kind)) return;
        q.answer.pop_back();
        while (!Acceptable(q.answer, kind) && !q.answer.empty()) q.answer.pop_back();
    };
    switch (code) {
        case 13:
            return true;
        case 8:
            if (!q.answer.empty()) {
                q.answer.pop_back();
                while (!Acceptable(q.answer, kind) && !q.answer.empty()) q.answer.pop_back();
                q.bellAtEdge = false;
            }
            break;
        case 9: {
            const int spaces = kTabWidth - static_cast<int>(q.answer.size() % kTabWidth);
            for (int i = 0; i < spaces; ++i) type(' ');
            break;
        }
        case 7:
            if (!q.bellAtEdge && painter.AtEdge(q)) q.bellAtEdge = true;
            break;
        case 10: case 11: case 12: case 28: case 29: case 30: case 31:
            break;
        default:
            type(static_cast<char>(code));
            break;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Head: start row, start column, then one byte per question (in turn):
    // kind and prompt; then the colours. The rest are keys.
    constexpr size_t kHead = 8;
    if (size < kHead) return 0;
    const std::vector<uint8_t> head(data, data + kHead);
    const int startRow = head[0] % TextScreen::kRows + 1;
    const int startColumn = head[1] % TextScreen::kColumns + 1;
    const int fg = head[6] % 32, bg = head[7] % 16;

    std::vector<KeyPress> keys;
    for (size_t i = kHead; i < size;) {
        const uint8_t b = data[i++];
        if (b < 0xC0) {
            keys.push_back(tc::HeadlessHost::Char(b < 0x80 ? kCommon[b % (sizeof kCommon - 1)]
                                                           : static_cast<char>(32 + b % 95)));
            continue;
        }
        if (i + 3 > size) break;
        KeyPress k;
        k.sym = kSyms[data[i] % (sizeof kSyms / sizeof kSyms[0])];
        k.mod = kMods[data[i + 1] % (sizeof kMods / sizeof kMods[0])];
        k.unicode = UnicodeOf(data[i + 2], k.sym);
        keys.push_back(k);
        i += 3;
    }

    Painter painter;

    // Run the questions; a script of one key per poll keeps every key in
    // order, whatever the editor does between polls.
    tc::HeadlessHost host;
    for (const KeyPress& k : keys) host.Key(k).Idle(1);

    struct Record {
        Setup setup;
        TextScreen::Cells before{};
        Cursor at;
        std::string text = "old";
        int16_t number = 99;
        bool returned = false;
        TextScreen::Cells after{};
        Cursor afterCursor;
        bool cursorShownAfter = false;
    };
    // A deque: the editor holds on to the target while more questions come.
    std::deque<Record> records;
    const bool ended = host.Run([&] {
        tc::MoveCursor(startRow, startColumn);
        tc::SetColours(fg, bg);
        for (size_t q = 0;; ++q) {
            Record& r = records.emplace_back();
            r.setup = SetupOf(head, q);
            r.before = tc::Screen().Snapshot();
            r.at = CursorOf(tc::Screen());
            if (r.setup.kind == AnswerKind::Text) tc::AskQuestion(r.setup.prompt, r.text);
            else tc::AskQuestion(r.setup.prompt, r.number);
            r.returned = true;
            r.after = tc::Screen().Snapshot();
            r.afterCursor = CursorOf(tc::Screen());
            r.cursorShownAfter = tc::Screen().CursorVisible();
        }
    });
    if (!ended) std::abort();  // the questions never end by themselves
    // The last question ended with the run.
    {
        Record& last = records.back();
        if (last.returned) std::abort();
        last.after = tc::Screen().Snapshot();
        last.afterCursor = CursorOf(tc::Screen());
        last.cursorShownAfter = tc::Screen().CursorVisible();
    }

    // Replay the keys against the expectation, question by question.
    size_t q = 0;
    Question current;
    bool paused = false;
    painter.Begin(records[0].before, records[0].at, fg, bg, records[0].setup.prompt);
    auto finish = [&](const Record& r, const Question& question) {
        painter.Paint(question, true);
        const TextScreen& s = painter.Screen();
        if (s.Snapshot() != r.after) std::abort();
        const Cursor c = CursorOf(s);
        if (c.row != r.afterCursor.row || c.column != r.afterCursor.column ||
            c.wrap != r.afterCursor.wrap)
            std::abort();
        if (r.cursorShownAfter) std::abort();  // hidden again, as before the question
        const tc::AnswerCheck check = tc::ValidateAnswer(question.answer, r.setup.kind);
        if (!check.acceptable) std::abort();
        if (r.setup.kind == AnswerKind::Text ? r.text != check.text : r.number != check.number)
            std::abort();
    };
    for (const KeyPress& k : keys) {
        if (tc::IsStopKey(k)) break;
        if (tc::IsPauseKey(k)) {
            paused = true;
            continue;
        }
        if (paused) {
            paused = false;
            continue;
        }
        if (tc::IsFullScreenToggle(k)) continue;
        const auto entry = tc::TranslateKey(k);
        if (!entry || entry->character == 0) continue;
        if (q >= records.size()) std::abort();
        if (Edit(current, records[q].setup.kind, entry->character, painter)) {
            current.entered = true;
            if (!records[q].returned) std::abort();
            finish(records[q], current);
            ++q;
            current = Question{};
            if (q >= records.size()) std::abort();
            painter.Begin(records[q].before, records[q].at, fg, bg, records[q].setup.prompt);
        }
    }
    if (q + 1 != records.size()) std::abort();
    finish(records[q], current);
    return 0;
}
