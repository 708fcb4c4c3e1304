#include "console/headless_host.h"

#include "console/console.h"

namespace tc {

HeadlessHost::HeadlessHost() {
    ResetRuntime();
    ResetConsole();
    SetHost(this);
}

HeadlessHost::~HeadlessHost() { SetHost(nullptr); }

KeyPress HeadlessHost::Char(char c) {
    KeyPress k;
    switch (c) {
        case '\r': k.sym = kKeyReturn; k.unicode = 13; break;
        case '\b': k.sym = kKeyBackspace; k.unicode = 8; break;
        case '\t': k.sym = kKeyTab; k.unicode = 9; break;
        case 27: k.sym = kKeyEscape; k.unicode = 27; break;
        default: {
            const auto u = static_cast<unsigned char>(c);
            k.unicode = u;
            if (u >= 'A' && u <= 'Z') {
                k.sym = u - 'A' + 'a';
                k.mod = kModLeftShift;
            } else {
                k.sym = u < 128 ? u : 0;
            }
        }
    }
    return k;
}

HeadlessHost& HeadlessHost::Key(const KeyPress& key) {
    script_.push_back({Event::Press, key, 0, nullptr});
    return *this;
}

HeadlessHost& HeadlessHost::Type(const std::string& text) {
    for (char c : text) Key(Char(c));
    return *this;
}

HeadlessHost& HeadlessHost::Idle(int sleeps) {
    script_.push_back({Event::Wait, {}, sleeps, nullptr});
    return *this;
}

HeadlessHost& HeadlessHost::Close() {
    script_.push_back({Event::CloseWindow, {}, 0, nullptr});
    return *this;
}

HeadlessHost& HeadlessHost::Capture(std::string* dump) {
    script_.push_back({Event::Snapshot, {}, 0, dump});
    return *this;
}

HeadlessHost& HeadlessHost::Answer(bool yes) {
    answers_.push_back(yes);
    return *this;
}

bool HeadlessHost::Run(const std::function<void()>& body) {
    try {
        body();
    } catch (const ProgramEnded&) {
        return true;
    }
    return false;
}

void HeadlessHost::Sleep(int ms) {
    ++sleeps_;
    sleptMs_ += ms;
    SharedFlags& f = Flags();
    if (f.closeRequested.load()) {
        RequestStop();
        return;
    }
    if (script_.empty()) {
        // Nothing more to type: once the program has read what is pending
        // (or plainly is not reading it), the user closes the window.
        if (Keys().Pending() > 0 && ++graceSleeps_ < kGraceSleeps) return;
        RequestStop();
        return;
    }
    // A yield between two reads of keys already pending gives the user no
    // time to type; only real waits (or a yield with nothing pending) do.
    if (ms <= 0 && Keys().Pending() > 0) return;
    Event& e = script_.front();
    // Looking at the screen and closing the window wait until the program
    // has read what was typed, as a user waits for the screen to catch up.
    const bool waitsForReader = e.kind == Event::Snapshot || e.kind == Event::CloseWindow;
    if (waitsForReader && Keys().Pending() > 0 && ++graceSleeps_ < kGraceSleeps) return;
    graceSleeps_ = 0;
    switch (e.kind) {
        case Event::Wait:
            if (--e.count <= 0) script_.pop_front();
            break;
        case Event::Press: {
            const KeyPress key = e.key;
            script_.pop_front();
            HandleKeyPress(key);
            break;
        }
        case Event::Snapshot:
            *e.dump = Screen().DumpText() + Screen().DumpAttributes();
            script_.pop_front();
            break;
        case Event::CloseWindow:
            script_.pop_front();
            RequestStop();
            break;
    }
}

bool HeadlessHost::AskContinue(int error, int line) {
    dialogs_.push_back({error, line});
    if (Flags().stopRequested.load()) return false;
    if (answers_.empty()) return true;
    const bool yes = answers_.front();
    answers_.pop_front();
    return yes;
}

void HeadlessHost::Critical(int number) { throw CriticalEnd{number}; }

void HeadlessHost::Tone(double, int) { ++tones_; }

void HeadlessHost::SetTitle(const std::string& title) { titles_.push_back(title); }

}  // namespace tc
