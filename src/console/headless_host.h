#pragma once
// A console host without a window, driven by a script of events. It plays
// the event thread's part deterministically: every time the program thread
// sleeps or yields, the next scripted event is delivered. When the script
// runs out the window counts as closed, so a run can never hang.
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "console/key_translate.h"
#include "runtime/runtime.h"

namespace tc {

struct CriticalEnd {
    int number;
};

class HeadlessHost final : public ConsoleHost {
public:
    struct Dialog {
        int error;
        int line;
        bool operator==(const Dialog&) const = default;
    };

    HeadlessHost();   // installs itself as the host and resets the console
    ~HeadlessHost() override;

    // Script.
    HeadlessHost& Key(const KeyPress& key);
    HeadlessHost& Type(const std::string& text);  // printable ASCII, "\r" Enter, "\b", "\t", "\x1b"
    HeadlessHost& Idle(int sleeps);               // let the program run this many sleeps
    HeadlessHost& Close();                        // the window's close button
    HeadlessHost& Answer(bool yes);               // next dialog's answer (default Yes)
    // Copies the screen (characters, then attributes) when the script gets here.
    HeadlessHost& Capture(std::string* dump);

    // Runs body as the program thread would; returns when the program ended.
    // False when it ran to its end without ending the program.
    bool Run(const std::function<void()>& body);

    // What happened.
    const std::vector<Dialog>& Dialogs() const { return dialogs_; }
    const std::vector<std::string>& Titles() const { return titles_; }
    int Tones() const { return tones_; }
    long long SleptMs() const { return sleptMs_; }
    int Sleeps() const { return sleeps_; }
    bool ScriptDone() const { return script_.empty(); }

    void Sleep(int ms) override;
    bool AskContinue(int error, int line) override;
    [[noreturn]] void Critical(int number) override;
    void Tone(double hz, int ms) override;
    void SetTitle(const std::string& title) override;

    static KeyPress Char(char c);

private:
    struct Event {
        enum Kind { Press, Wait, CloseWindow, Snapshot } kind;
        KeyPress key;
        int count;
        std::string* dump;
    };
    std::deque<Event> script_;
    std::deque<bool> answers_;
    std::vector<Dialog> dialogs_;
    std::vector<std::string> titles_;
    int tones_ = 0;
    long long sleptMs_ = 0;
    int sleeps_ = 0;
    int graceSleeps_ = 0;
    static constexpr int kGraceSleeps = 1000;
};

}  // namespace tc
