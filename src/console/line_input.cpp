#include "console/line_input.h"

#include <memory>
#include <new>

#include "console/answer_validator.h"
#include "console/console.h"
#include "runtime/runtime.h"

namespace tc {

namespace {

constexpr int kPollMs = 10;

void Store(const AnswerCheck& check, std::string& target) { target = check.text; }
void Store(const AnswerCheck& check, int16_t& target) { target = check.number; }

// Shows the cursor for as long as the editor waits, whatever way it leaves.
class CursorShown {
public:
    explicit CursorShown(TextScreen& screen) : screen_(screen), was_(screen.CursorVisible()) {
        screen_.SetCursorVisible(true);
    }
    ~CursorShown() { screen_.SetCursorVisible(was_); }
    CursorShown(const CursorShown&) = delete;
    CursorShown& operator=(const CursorShown&) = delete;

private:
    TextScreen& screen_;
    bool was_;
};

template <typename Target>
class Editor {
public:
    Editor(AnswerKind kind, Target& target, std::unique_ptr<TextScreen::Cells> snapshot,
           std::unique_ptr<TextScreen> work)
        : kind_(kind),
          target_(target),
          screen_(Screen()),
          snapshot_(std::move(snapshot)),
          work_(std::move(work)) {
        *snapshot_ = screen_.Snapshot();
        startRow_ = screen_.Row();
        startColumn_ = screen_.Column();
        startWrap_ = screen_.WrapPending();
    }

    // Reads keys until Enter (true) or a stop request (false).
    bool Run() {
        CursorShown shown(screen_);
        Store(ValidateAnswer(answer_, kind_), target_);
        int tabSpaces = 0;
        for (;;) {
            if (Flags().stopRequested.load()) return false;
            unsigned char code;
            if (tabSpaces > 0) {
                --tabSpaces;
                code = ' ';
            } else {
                Host().Sleep(kPollMs);
                if (Flags().stopRequested.load()) return false;
                const std::string key = PollKey();
                // Keys without a character come as two; none of them edits.
                if (key.size() != 1) continue;
                code = static_cast<unsigned char>(key[0]);
            }
            switch (code) {
                case 13:
                    return true;
                case 8:
                    if (!answer_.empty()) RemoveLast();
                    break;
                case 9:
                    tabSpaces = kTabWidth - static_cast<int>(answer_.size() % kTabWidth);
                    break;
                case 7:
                    PrintText(std::string(1, '\a'), false);
                    break;
                case 10: case 11: case 12: case 28: case 29: case 30: case 31:
                    break;
                default:
                    Type(static_cast<char>(code));
                    break;
            }
        }
    }

private:
    void Type(char ch) {
        if (answer_.size() >= kMaxAnswer) return;
        answer_.push_back(ch);
        PrintText(std::string(1, ch), false);
        const AnswerCheck check = ValidateAnswer(answer_, kind_);
        if (check.acceptable) {
            Store(check, target_);
            return;
        }
        RemoveLast();
    }

    void RemoveLast() {
        answer_.pop_back();
        AnswerCheck check = ValidateAnswer(answer_, kind_);
        // A shortened acceptable answer is acceptable again; should that ever
        // fail, keep shortening rather than leave a refused answer on screen.
        while (!check.acceptable && !answer_.empty()) {
            answer_.pop_back();
            check = ValidateAnswer(answer_, kind_);
        }
        Reprint();
        Store(check, target_);
    }

    // Puts the screen back as the question found it and prints the answer
    // again, so whatever typing scrolled or wrapped is undone. Composed in
    // the work copy first so a redraw never catches it half done.
    void Reprint() {
        TextScreen& work = *work_;
        work.Restore(*snapshot_);
        work.SetColours(screen_.Foreground(), screen_.Background());
        work.SetCursorState(startRow_, startColumn_, startWrap_);
        for (char ch : answer_) work.PrintText(std::string(1, ch), false);
        screen_.Restore(work.Snapshot());
        screen_.SetCursorState(work.Row(), work.Column(), work.WrapPending());
    }

    AnswerKind kind_;
    Target& target_;
    TextScreen& screen_;
    std::unique_ptr<TextScreen::Cells> snapshot_;
    std::unique_ptr<TextScreen> work_;
    int startRow_ = 1;
    int startColumn_ = 1;
    bool startWrap_ = false;
    std::string answer_;  // always the accepted text while waiting for a key
};

template <typename Target>
void Ask(const std::string& prompt, AnswerKind kind, Target& target) {
    if (ErrorPending()) return;
    PrintText(prompt, false);
    target = Target{};

    std::unique_ptr<TextScreen::Cells> snapshot;
    std::unique_ptr<TextScreen> work;
    try {
        snapshot = std::make_unique<TextScreen::Cells>();
    } catch (const std::bad_alloc&) {
        RaiseError(516);
        return;
    }
    try {
        work = std::make_unique<TextScreen>();
    } catch (const std::bad_alloc&) {
        RaiseError(517);
        return;
    }

    bool entered = false;
    {
        Editor<Target> editor(kind, target, std::move(snapshot), std::move(work));
        entered = editor.Run();
    }
    if (entered) PrintText(std::string(), true);
    if (Flags().stopRequested.load()) EndProgram();
}

}  // namespace

void AskQuestion(const std::string& prompt, std::string& target) {
    Ask(prompt, AnswerKind::Text, target);
}

void AskQuestion(const std::string& prompt, int16_t& target) {
    Ask(prompt, AnswerKind::Integer16, target);
}

}  // namespace tc
