/*
 * Tests how keys become entries and how the runtime consumes them. TranslateKey maps a KeyPress
 * (symbol, modifiers, character) to a KeyEntry (character, scan code) or to nothing. KeyBuffer is
 * the 15-entry ring the entries wait in. HandleKeyPress feeds Keys(), or sets pause, stop and
 * key-down flags in Flags() for special keys, and PollKey, WaitKey and StatementCheck consume the
 * result. HeadlessHost scripts keys and idle sleeps for the waiting cases.
 */
#include <gtest/gtest.h>

#include "console/console.h"
#include "console/headless_host.h"
#include "runtime/runtime.h"

namespace tc {
namespace {

struct TranslationCase {
    const char* name;
    KeyPress key;
    bool gives;
    KeyEntry entry;
};

// Left-side modifier bits serve as short names in the cases below.
constexpr int kShift = kModLeftShift, kCtrl = kModLeftCtrl, kAlt = kModLeftAlt, kNum = kModNumLock;
// A key of a national layout (the window's symbol for é on a French one):
// the model has no name for it and goes by the character alone.
constexpr int kLayoutKey = 233;

// Extended keys give character 0 and are told apart by scan code alone, as do Alt with a letter or
// digit and Shift Tab. Shift with Num Lock on turns keypad 7 back into Home, scan 71. A character
// with no code, a lone modifier or lock key, Alt Esc and keypad 5 without Num Lock give nothing.
TEST(KeyTranslation, FollowsThePcKeyboardCodes) {
    const TranslationCase cases[] = {
        {"a", {'a', 0, 'a'}, true, {'a', 30}},
        {"Shift a", {'a', kShift, 'A'}, true, {'A', 30}},
        {"Caps a", {'a', kModCapsLock, 'A'}, true, {'A', 30}},
        {"digit 1", {'1', 0, '1'}, true, {'1', 2}},
        {"Shift 1 is !", {'1', kShift, '!'}, true, {'!', 2}},
        {"space", {kKeySpace, 0, ' '}, true, {32, 57}},
        {"Enter", {kKeyReturn, 0, 13}, true, {13, 28}},
        {"Backspace", {kKeyBackspace, 0, 8}, true, {8, 14}},
        {"Tab", {kKeyTab, 0, 9}, true, {9, 15}},
        {"Shift Tab", {kKeyTab, kShift, 9}, true, {0, 15}},
        {"Esc", {kKeyEscape, 0, 27}, true, {27, 1}},
        {"Alt Esc", {kKeyEscape, kAlt, 27}, false, {}},
        {"Ctrl A", {'a', kCtrl, 1}, true, {1, 30}},
        {"Ctrl H", {'h', kCtrl, 8}, true, {8, 35}},
        {"Ctrl M", {'m', kCtrl, 13}, true, {13, 50}},
        {"Ctrl Z", {'z', kCtrl, 26}, true, {26, 44}},
        {"Alt A", {'a', kAlt, 'a'}, true, {0, 30}},
        {"Alt 1", {'1', kAlt, '1'}, true, {0, 120}},
        {"Alt 0", {'0', kAlt, '0'}, true, {0, 129}},
        {"Home", {kKeyHome, 0, 0}, true, {0, 71}},
        {"Up", {kKeyUp, 0, 0}, true, {0, 72}},
        {"Page Up", {kKeyPageUp, 0, 0}, true, {0, 73}},
        {"Left", {kKeyLeft, 0, 0}, true, {0, 75}},
        {"Right", {kKeyRight, 0, 0}, true, {0, 77}},
        {"End", {kKeyEnd, 0, 0}, true, {0, 79}},
        {"Down", {kKeyDown, 0, 0}, true, {0, 80}},
        {"Page Down", {kKeyPageDown, 0, 0}, true, {0, 81}},
        {"Insert", {kKeyInsert, 0, 0}, true, {0, 82}},
        {"Delete, which X reports as character 127", {kKeyDelete, 0, 127}, true, {0, 83}},
        {"F1", {kKeyF1, 0, 0}, true, {0, 59}},
        {"F10", {kKeyF10, 0, 0}, true, {0, 68}},
        {"F11", {kKeyF11, 0, 0}, true, {0, 133}},
        {"F12", {kKeyF12, 0, 0}, true, {0, 134}},
        {"Shift F1", {kKeyF1, kShift, 0}, true, {0, 84}},
        {"Ctrl F1", {kKeyF1, kCtrl, 0}, true, {0, 94}},
        {"Alt F1", {kKeyF1, kAlt, 0}, true, {0, 104}},
        {"Ctrl Left", {kKeyLeft, kCtrl, 0}, true, {0, 115}},
        {"Alt Left", {kKeyLeft, kAlt, 0}, true, {0, 155}},
        {"Ctrl Home", {kKeyHome, kCtrl, 0}, true, {0, 119}},
        {"keypad 7 with Num Lock", {kKeyPad7, kNum, '7'}, true, {'7', 71}},
        {"keypad 7 without Num Lock", {kKeyPad7, 0, 0}, true, {0, 71}},
        {"keypad 7 with Num Lock and Shift", {kKeyPad7, kNum | kShift, 0}, true, {0, 71}},
        {"keypad 5 without Num Lock", {kKeyPad5, 0, 0}, false, {}},
        {"keypad . without Num Lock", {kKeyPadPeriod, 0, 0}, true, {0, 83}},
        {"keypad +", {kKeyPadPlus, kNum, '+'}, true, {'+', 78}},
        {"keypad Enter", {kKeyPadEnter, kNum, 13}, true, {13, 224}},
        {"Shift alone", {kKeyLeftShift, kShift, 0}, false, {}},
        {"Ctrl alone", {kKeyRightCtrl, kCtrl, 0}, false, {}},
        {"Caps Lock", {kKeyCapsLock, 0, 0}, false, {}},
        {"Scroll Lock", {kKeyScrollLock, 0, 0}, false, {}},
        {"e acute", {kLayoutKey, 0, 0x00E9}, true, {0x82, 0}},
        {"pound sign", {'3', kShift, 0x00A3}, true, {0x9C, 4}},
        {"full-width A", {0, 0, 0xFF21}, true, {'A', 0}},
        {"ideographic space", {0, 0, 0x3000}, true, {32, 0}},
        {"euro sign has no code", {'e', kModAltGr, 0x20AC}, false, {}},
    };
    for (const TranslationCase& c : cases) {
        const auto entry = TranslateKey(c.key);
        EXPECT_EQ(c.gives, entry.has_value()) << c.name;
        // Reading fields only when both agree avoids dereferencing an empty optional after a
        // has_value mismatch is already reported.
        if (c.gives && entry) {
            EXPECT_EQ(c.entry.character, entry->character) << c.name;
            EXPECT_EQ(c.entry.scan, entry->scan) << c.name;
        }
    }
}

TEST(KeyRing, HoldsFifteenKeysAndDropsTheSixteenth) {
    KeyBuffer ring;
    // Push returns false when full, and the rejected key is not stored, so only fifteen come back.
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(ring.Push({static_cast<uint8_t>('a' + i), 0}));
    EXPECT_FALSE(ring.Push({'z', 0}));
    EXPECT_EQ(15, ring.Pending());
    for (int i = 0; i < 15; ++i) EXPECT_EQ('a' + i, ring.Pop()->character);
    EXPECT_FALSE(ring.Pop().has_value());
    // The indices wrap around the ring.
    for (int round = 0; round < 40; ++round) {
        ASSERT_TRUE(ring.Push({static_cast<uint8_t>(round), 1}));
        ASSERT_EQ(round, ring.Pop()->character);
    }
}

class KeyboardTest : public ::testing::Test {
protected:
    HeadlessHost host;
    static KeyPress Press(int sym, int mod = 0, uint16_t unicode = 0) { return {sym, mod, unicode}; }
};

TEST_F(KeyboardTest, PollKeyGivesOneOrTwoCharacters) {
    HandleKeyPress(HeadlessHost::Char(27));
    HandleKeyPress(Press(kKeyUp));
    HandleKeyPress(Press('a', kCtrl, 1));
    EXPECT_EQ(std::string("\x1b"), PollKey());
    // An entry with character 0 polls as two characters, zero then its scan code, 72 for Up.
    EXPECT_EQ(std::string("\0H", 2), PollKey());
    EXPECT_EQ(std::string("\x01"), PollKey());
    EXPECT_EQ("", PollKey());
}

TEST_F(KeyboardTest, SixteenKeysTypedLeaveFifteenPending) {
    for (int i = 0; i < 16; ++i) HandleKeyPress(HeadlessHost::Char(static_cast<char>('a' + i)));
    std::string got;
    // The loop reads until PollKey returns an empty string, which means the buffer is empty.
    for (std::string k; !(k = PollKey()).empty();) got += k;
    // The sixteenth key, p, was dropped when the ring was full.
    EXPECT_EQ("abcdefghijklmno", got);
}

TEST_F(KeyboardTest, WaitKeyEndsOnANewKeyAndLeavesItInTheBuffer) {
    HandleKeyPress(HeadlessHost::Char('p'));  // pending before the wait: does not end it
    // Scripts three sleeps with no key, then a sleep that brings q.
    host.Idle(3).Type("q");
    host.Run([] { WaitKey(); });
    EXPECT_EQ(4, host.Sleeps()) << "three idle sleeps and the one that brings the key";
    // The wait sleeps 32 ms per turn: four turns give 128.
    EXPECT_EQ(32 * 4, host.SleptMs());
    EXPECT_EQ("p", PollKey());
    EXPECT_EQ("q", PollKey());
    EXPECT_EQ("", PollKey());
}

// Shift alone produces no entry but still counts as a key going down, which ends the wait.
TEST_F(KeyboardTest, ShiftAloneEndsAWaitButLeavesNoKey) {
    host.Key(Press(kKeyLeftShift, kShift));
    host.Run([] { WaitKey(); });
    EXPECT_FALSE(Flags().stopRequested.load());
    EXPECT_EQ("", PollKey());
}

// With an error raised, WaitKey returns at once without a single sleep.
TEST_F(KeyboardTest, WaitKeyDoesNothingWhileAnErrorIsPending) {
    RaiseError(53);
    WaitKey();
    EXPECT_EQ(0, host.Sleeps());
}

TEST_F(KeyboardTest, PauseHoldsTheProgramUntilTheNextKeyWhichIsUsedUp) {
    host.Key(Press(kKeyPause)).Idle(5).Type("x");
    bool reached = false;
    host.Run([&] {
        WaitKey();           // ends on the pause key
        StatementCheck(1);   // holds here until "x"
        reached = true;
    });
    EXPECT_TRUE(reached);
    EXPECT_FALSE(Flags().pauseRequested.load());
    // The five idle sleeps plus the turns for the pause key and for x give at least seven.
    EXPECT_GE(host.Sleeps(), 7) << "held through the idle time";
    EXPECT_EQ(0, Keys().Pending()) << "the key that ended the pause is not typed";
}

TEST_F(KeyboardTest, CtrlNumLockAlsoPauses) {
    HandleKeyPress(Press(kKeyNumLock, kCtrl));
    EXPECT_TRUE(Flags().pauseRequested.load());
    EXPECT_EQ(0, Keys().Pending());
}

struct StopCase {
    const char* name;
    KeyPress key;
};

TEST_F(KeyboardTest, StopKeysRequestTheEndWithoutAnEntry) {
    const StopCase cases[] = {
        {"Break", {kKeyBreak, 0, 0}},
        {"Ctrl Pause, as X reports Break", {kKeyPause, kCtrl, 0}},
        {"Ctrl Scroll Lock", {kKeyScrollLock, kCtrl, 0}},
        {"Ctrl F15", {kKeyF15, kCtrl, 0}},
    };
    for (const StopCase& c : cases) {
        // The runtime is reset for each case so a stop flag from one case cannot pass the next.
        ResetRuntime();
        HandleKeyPress(c.key);
        EXPECT_TRUE(Flags().stopRequested.load()) << c.name;
        EXPECT_EQ(0, Keys().Pending()) << c.name;
    }
}

TEST_F(KeyboardTest, StopKeyEndsTheProgramAtTheNextCheck) {
    host.Key(Press(kKeyBreak));
    int checks = 0;
    // Run returns true when the program ended; Break stops it at the first StatementCheck, before
    // checks is counted.
    const bool ended = host.Run([&] {
        for (;;) {
            WaitKey();
            StatementCheck(1);
            ++checks;
        }
    });
    EXPECT_TRUE(ended);
    EXPECT_EQ(0, checks);
}

TEST_F(KeyboardTest, AltEnterAsksForTheDisplaySwitchAndGivesNoEntry) {
    // Alt Enter returns ToggleFullScreen and adds no entry, yet it still sets keyWentDown.
    EXPECT_EQ(KeyAction::ToggleFullScreen, HandleKeyPress(Press(kKeyReturn, kAlt, 13)));
    EXPECT_EQ(0, Keys().Pending());
    EXPECT_TRUE(Flags().keyWentDown.load());
}

}  // namespace
}  // namespace tc
