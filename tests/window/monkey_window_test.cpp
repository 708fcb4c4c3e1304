// Random keys into the real window: whatever comes, the program never
// crashes, never hangs and never prints a word, and each end is an orderly
// one with exit code 0. The storm is seeded; TALLOCALC_MONKEY_SEED replays
// one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>

#include "program_run.h"
#include "session_steps.h"

namespace wt {
namespace {

// Ten thousand keys in all, as two storms that run side by side: the keys
// go to programs of kKeysPerProgram keys each either way.
constexpr int kStorms = 2;
constexpr int kKeys = 10000 / kStorms;
constexpr int kBatch = 50;
constexpr int kKeyDelayMs = 10;
// A program that has not ended by itself is closed after this many keys,
// which proves it still answers, and a fresh one takes over.
constexpr int kKeysPerProgram = 2500;
// What a storm must get through to count, far below what one does: about
// 100 reports, and an error box up during 10 batches or more (7 or more
// under ThreadSanitizer).
constexpr int kMinReports = 20;
constexpr int kMinBoxBatches = 2;

using Keys = std::vector<std::string>;

struct Choice {
    int weight;
    Keys (*make)(std::mt19937_64&);
};

template <typename T, size_t N>
const T& Pick(std::mt19937_64& random, const T (&items)[N]) {
    return items[std::uniform_int_distribution<size_t>(0, N - 1)(random)];
}

const char* const kPrintable[] = {
    "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s",
    "t", "u", "v", "w", "x", "y", "z", "shift+a", "shift+b", "shift+c", "shift+d", "shift+e",
    "shift+f", "shift+h", "shift+o", "shift+x", "shift+y", "shift+n", "shift+z", "space", "minus",
    "equal", "bracketleft", "bracketright", "semicolon", "apostrophe", "grave", "backslash",
    "comma", "period", "slash", "exclam", "at", "numbersign", "dollar", "percent", "asciicircum",
    "ampersand", "asterisk", "parenleft", "parenright", "underscore", "plus", "braceleft",
    "braceright", "colon", "quotedbl", "asciitilde", "bar", "less", "greater", "question",
    "KP_0", "KP_5", "KP_Add", "KP_Subtract", "KP_Multiply", "KP_Divide", "KP_Decimal"};
const char* const kDigits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
                               "a", "b", "c", "d", "e", "f", "shift+a", "shift+f"};
const char* const kControl[] = {"BackSpace", "Tab", "Escape", "ctrl+g", "ctrl+h", "ctrl+i",
                                "ctrl+j", "ctrl+k", "ctrl+l", "ctrl+m", "ctrl+backslash",
                                "ctrl+bracketright", "ctrl+minus", "ctrl+6", "ctrl+bracketleft",
                                "ctrl+BackSpace", "ctrl+Return", "shift+Tab", "KP_Enter"};
const char* const kMoving[] = {"Left", "Right", "Up", "Down", "Home", "End", "Prior", "Next",
                               "Insert", "Delete", "ctrl+Left", "ctrl+Home", "alt+Up",
                               "shift+Delete", "KP_Home", "KP_Left"};
const char* const kFunction[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10",
                                 "F11", "F12", "shift+F1", "ctrl+F5", "alt+F10", "shift+F12"};
const char* const kCombination[] = {"ctrl+a", "ctrl+c", "ctrl+d", "ctrl+q", "ctrl+s", "ctrl+z",
                                    "ctrl+x", "ctrl+v", "ctrl+2", "ctrl+shift+a", "alt+a",
                                    "alt+x", "alt+n", "alt+y", "alt+1", "alt+0", "alt+minus",
                                    "alt+equal", "alt+Tab", "alt+BackSpace", "alt+Escape",
                                    "alt+space", "alt+ctrl+x", "ctrl+alt+Delete", "ctrl+Num_Lock",
                                    "Num_Lock"};
const char* const kStop[] = {"ctrl+Pause", "ctrl+Scroll_Lock"};

Keys One(const char* key) { return {key}; }

const Choice kChoices[] = {
    {30, [](std::mt19937_64& r) { return One(Pick(r, kPrintable)); }},
    {20, [](std::mt19937_64& r) { return One(Pick(r, kDigits)); }},
    {14, [](std::mt19937_64&) { return One("Return"); }},
    {6, [](std::mt19937_64& r) { return One(Pick(r, kControl)); }},
    {4, [](std::mt19937_64& r) { return One(Pick(r, kMoving)); }},
    {3, [](std::mt19937_64& r) { return One(Pick(r, kFunction)); }},
    {5, [](std::mt19937_64& r) { return One(Pick(r, kCombination)); }},
    {1, [](std::mt19937_64&) { return One("alt+Return"); }},
    {1, [](std::mt19937_64&) { return One("Pause"); }},
    // The load request, which brings up error boxes when there is no
    // Input.txt; the keys after it answer them at random.
    {2, [](std::mt19937_64&) { return Keys{"shift+x", "Return"}; }},
    // Yes, so that boxes are more often gone through than ended by No.
    {2, [](std::mt19937_64&) { return One("y"); }},
};
// About one key in 3,000 asks the run to stop.
constexpr double kStopChance = 1.0 / 3000;

Keys NextBatch(std::mt19937_64& random) {
    int total = 0;
    for (const Choice& c : kChoices) total += c.weight;
    Keys batch;
    while (static_cast<int>(batch.size()) < kBatch) {
        if (std::bernoulli_distribution(kStopChance)(random)) {
            batch.push_back(Pick(random, kStop));
            continue;
        }
        int pick = std::uniform_int_distribution<int>(0, total - 1)(random);
        for (const Choice& c : kChoices) {
            if (pick < c.weight) {
                for (auto& key : c.make(random)) batch.push_back(std::move(key));
                break;
            }
            pick -= c.weight;
        }
    }
    return batch;
}

uint64_t Seed() {
    if (const char* text = std::getenv("TALLOCALC_MONKEY_SEED"); text && *text)
        return std::strtoull(text, nullptr, 0);
    return std::random_device{}() * 0x100000000ull + std::random_device{}();
}

// A program ends by itself (No, Escape at a round's end, a stop key) or is
// closed; either way with exit code 0 and nothing on its output.
void ExpectOrderlyEnd(ProgramRun& run, const std::string& how) {
    EXPECT_EQ(run.WaitForExit(), 0) << how;
    EXPECT_EQ(FolderEntries(run.ProgramFolder()), std::vector<std::string>{"tallocalc"})
        << how << ": the program wrote to its output; stderr.txt: "
        << ReadFile(run.ProgramFolder() + "/stderr.txt");
}

class MonkeyWindow : public ::testing::TestWithParam<int> {};

TEST_P(MonkeyWindow, FiveThousandRandomKeysNeverCrashOrHang) {
    const uint64_t seed = Seed();
    std::printf("monkey seed: %llu (replay with TALLOCALC_MONKEY_SEED=%llu)\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
    std::fflush(stdout);
    ::testing::Test::RecordProperty("seed", std::to_string(seed));
    SCOPED_TRACE("monkey seed " + std::to_string(seed));
    std::mt19937_64 random(seed);

    // What the storm went through, to show that it got past the questions.
    int sent = 0, programs = 0, endedByThemselves = 0, boxBatches = 0, reports = 0;
    try {
        while (sent < kKeys && !HasFailure()) {
            ProgramRun run;
            ++programs;
            // Every other program finds pointers to load.
            if (programs % 2 == 0) {
                std::ofstream input(run.WorkFolder() + "/Input.txt", std::ios::binary);
                input << PointerRun(64) << "\r\n";
            }
            int here = 0;
            bool ended = false;
            while (sent < kKeys && here < kKeysPerProgram) {
                const Keys batch = NextBatch(random);
                // One of the next few keys answers a box, so the window is
                // watched while the keys go out, not only after them.
                bool boxUp = false;
                const auto look = [&](const TextCells& screen) {
                    boxUp = boxUp || screen.Find(" Unhandled Error #");
                };
                run.KeyStorm(batch, kKeyDelayMs, look);
                sent += static_cast<int>(batch.size());
                here += static_cast<int>(batch.size());
                if (!run.Running()) {
                    ended = true;
                    break;
                }
                if (const auto screen = run.Capture()) look(*screen);
                boxBatches += boxUp;
            }
            const std::string where = "program " + std::to_string(programs) + ", after key " +
                                      std::to_string(sent);
            if (ended) {
                ++endedByThemselves;
                ExpectOrderlyEnd(run, where + " (it ended by itself)");
            } else {
                // Still answering: the close button ends it at once, from
                // whatever state the storm left behind.
                run.PressCloseButton();
                ExpectOrderlyEnd(run, where + " (closed)");
            }
            for (const auto& name : FolderEntries(run.WorkFolder()))
                reports += name.rfind("Game_", 0) == 0;
        }
    } catch (const std::exception& e) {
        FAIL() << "seed " << seed << ", after key " << sent << ": " << e.what();
    }
    std::printf("monkey: %d keys, %d programs, %d ended by themselves, %d reports written, "
                "an error box up during %d batches\n",
                sent, programs, endedByThemselves, reports, boxBatches);
    if (HasFailure()) return;  // the storm stopped at the first fault; that says it all
    // A storm that stopped short, or never got through a round or to a box,
    // tested far less than it claims.
    EXPECT_GE(sent, kKeys);
    EXPECT_GE(programs, kKeys / kKeysPerProgram);
    EXPECT_GE(reports, kMinReports) << "too few rounds got through all seven questions";
    EXPECT_GE(boxBatches, kMinBoxBatches) << "error boxes hardly ever came up";
}

INSTANTIATE_TEST_SUITE_P(Storms, MonkeyWindow, ::testing::Range(0, kStorms),
                         [](const auto& info) { return "Storm" + std::to_string(info.param + 1); });

}  // namespace
}  // namespace wt
