/*
 * Turns a window key press into the pair of character and scan code that the PC keyboard would
 * queue, and converts Unicode characters to code page 437. TranslateKey drops keys that are only
 * modifiers and folds the modifier bits into one Shift state. It then looks the key up in order:
 * keys without a character, keys with a character of their own, keypad keys, and finally typing
 * keys, which use the Alt or Ctrl rules or the typed character. The stop, pause and full-screen
 * tests are separate predicates over the same KeyPress.
 */
#include "console/key_translate.h"

namespace tc {

namespace {

// Upper half of code page 437, code 128 + i.
constexpr uint16_t kUpperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Picture forms of codes 1..31 and 127.
constexpr uint16_t kLowGlyphs[32] = {
    0,      0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// The order matters: a Shift value indexes the four-entry scan and codes arrays below.
enum Shift { kNormal, kShifted, kCtrl, kAlt };

// Codes of a key without a character, by modifier; 0 means no entry.
struct SpecialKey {
    int sym;
    uint8_t scan[4];
};

constexpr SpecialKey kSpecial[] = {
    {kKeyHome, {71, 71, 119, 151}},     {kKeyUp, {72, 72, 141, 152}},
    {kKeyPageUp, {73, 73, 132, 153}},   {kKeyLeft, {75, 75, 115, 155}},
    {kKeyRight, {77, 77, 116, 157}},    {kKeyEnd, {79, 79, 117, 159}},
    {kKeyDown, {80, 80, 145, 160}},     {kKeyPageDown, {81, 81, 118, 161}},
    {kKeyInsert, {82, 82, 146, 162}},   {kKeyDelete, {83, 83, 147, 163}},
    {kKeyF1, {59, 84, 94, 104}},        {kKeyF2, {60, 85, 95, 105}},
    {kKeyF3, {61, 86, 96, 106}},        {kKeyF4, {62, 87, 97, 107}},
    {kKeyF5, {63, 88, 98, 108}},        {kKeyF6, {64, 89, 99, 109}},
    {kKeyF7, {65, 90, 100, 110}},       {kKeyF8, {66, 91, 101, 111}},
    {kKeyF9, {67, 92, 102, 112}},       {kKeyF10, {68, 93, 103, 113}},
    {kKeyF11, {133, 135, 137, 139}},    {kKeyF12, {134, 136, 138, 140}},
};

// Keys with a character of their own: {character, scan} by modifier.
struct ControlKey {
    int sym;
    KeyEntry codes[4];
};

// Marks a combination that has no entry; TranslateKey compares against it and returns nothing.
// Escape with Alt is the one such slot in the table.
constexpr KeyEntry kNone{0, 0};

// Looked up by symbol, and the first match wins; every slot of a row is indexed by Shift.
constexpr ControlKey kControlKeys[] = {
    {kKeyReturn, {{13, 28}, {13, 28}, {10, 28}, {0, 166}}},
    {kKeyBackspace, {{8, 14}, {8, 14}, {127, 14}, {0, 14}}},
    {kKeyTab, {{9, 15}, {0, 15}, {0, 148}, {0, 165}}},
    {kKeyEscape, {{27, 1}, {27, 1}, {27, 1}, kNone}},
    {kKeySpace, {{32, 57}, {32, 57}, {32, 57}, {32, 57}}},
    {kKeyPadEnter, {{13, 224}, {13, 224}, {10, 224}, {0, 166}}},
    {kKeyPadDivide, {{'/', 224}, {'/', 224}, {0, 149}, {0, 164}}},
    {kKeyPadMultiply, {{'*', 55}, {'*', 55}, {0, 150}, {0, 55}}},
    {kKeyPadMinus, {{'-', 74}, {'-', 74}, {0, 142}, {0, 74}}},
    {kKeyPadPlus, {{'+', 78}, {'+', 78}, {0, 144}, {0, 78}}},
};

// Keypad digits: character, cursor scan code, Ctrl scan code.
struct PadKey {
    int sym;
    uint8_t character;
    uint8_t scan;
    uint8_t cursorScan;  // 0: no code without Num Lock (the 5)
    uint8_t ctrlScan;
};

constexpr PadKey kPad[] = {
    {kKeyPad7, '7', 71, 71, 119}, {kKeyPad8, '8', 72, 72, 141}, {kKeyPad9, '9', 73, 73, 132},
    {kKeyPad4, '4', 75, 75, 115}, {kKeyPad5, '5', 76, 0, 143},  {kKeyPad6, '6', 77, 77, 116},
    {kKeyPad1, '1', 79, 79, 117}, {kKeyPad2, '2', 80, 80, 145}, {kKeyPad3, '3', 81, 81, 118},
    {kKeyPad0, '0', 82, 82, 146}, {kKeyPadPeriod, '.', 83, 83, 147},
};

// Scan code of a typing key by its (unshifted) symbol.
uint8_t ScanOfSymbol(int sym) {
    // Each string lists one keyboard row in order, so position i gets that row's first scan code
    // plus i. For example, '-' is at index 10 of the first row and gets 2 + 10 = 12.
    static const char* kRow1 = "1234567890-=";
    static const char* kRow2 = "qwertyuiop[]";
    static const char* kRow3 = "asdfghjkl;'`";
    static const char* kRow4 = "zxcvbnm,./";
    // Only printable ASCII is looked up; capitals are not in the rows and return 0, so callers
    // must pass the unshifted symbol.
    if (sym < 32 || sym > 126) return 0;
    const char c = static_cast<char>(sym);
    for (int i = 0; kRow1[i]; ++i) if (kRow1[i] == c) return static_cast<uint8_t>(2 + i);
    for (int i = 0; kRow2[i]; ++i) if (kRow2[i] == c) return static_cast<uint8_t>(16 + i);
    for (int i = 0; kRow3[i]; ++i) if (kRow3[i] == c) return static_cast<uint8_t>(30 + i);
    for (int i = 0; kRow4[i]; ++i) if (kRow4[i] == c) return static_cast<uint8_t>(44 + i);
    if (c == '\\') return 43;
    if (c == ' ') return 57;
    return 0;
}

// Alt with a digit or punctuation key.
uint8_t AltScan(int sym) {
    // Letters and the listed punctuation keep their plain scan code, while digits and '-' and '='
    // get codes of their own. For example, '3' gives 120 + 2 = 122, and '0' gives 129. A 0 result
    // means there is no Alt code.
    if (sym >= 'a' && sym <= 'z') return ScanOfSymbol(sym);
    if (sym >= '1' && sym <= '9') return static_cast<uint8_t>(120 + (sym - '1'));
    switch (sym) {
        case '0': return 129;
        case '-': return 130;
        case '=': return 131;
        case '[': case ']': case ';': case '\'': case '`': case '\\': case ',': case '.':
        case '/':
            return ScanOfSymbol(sym);
        default: return 0;
    }
}

std::optional<KeyEntry> CtrlCharacter(int sym) {
    // Letters become codes 1 to 26 with their plain scan code. For example, 'c' gives character 3
    // and scan code 44 + 2 = 46. The scan codes in the switch match what ScanOfSymbol gives for
    // '[', '\\' and ']'.
    if (sym >= 'a' && sym <= 'z')
        return KeyEntry{static_cast<uint8_t>(sym - 'a' + 1), ScanOfSymbol(sym)};
    switch (sym) {
        case '[': return KeyEntry{27, 26};
        case '\\': return KeyEntry{28, 43};
        case ']': return KeyEntry{29, 27};
        case '6': return KeyEntry{30, 7};
        case '-': return KeyEntry{31, 12};
        case '2': return KeyEntry{0, 3};
        default: return std::nullopt;
    }
}

Shift ShiftOf(int mod) {
    // Alt outranks Ctrl, and Ctrl outranks Shift, so Ctrl+Alt+key is translated as Alt+key.
    if (mod & kModAlt) return kAlt;
    if (mod & kModCtrl) return kCtrl;
    if (mod & kModShift) return kShifted;
    return kNormal;
}

bool IsModifierOnly(int sym) {
    // Every symbol from kKeyNumLock to kKeyCompose counts as a modifier and yields no entry.
    return sym >= kKeyNumLock && sym <= kKeyCompose;
}

}  // namespace

std::optional<uint8_t> UnicodeToCp437(uint32_t u) {
    // Control codes and printable ASCII map to themselves.
    if (u < 32 || (u >= 32 && u < 127)) return static_cast<uint8_t>(u);
    // Maps 0xFF01..0xFF5E onto 0x21..0x7E by offset, so 0xFF21 gives 0x21 + 0x20 = 0x41.
    if (u >= 0xFF01 && u <= 0xFF5E) return static_cast<uint8_t>(u - 0xFF01 + 0x21);
    if (u == 0x3000) return 32;
    if (u == 0x2302) return 127;
    // The upper half is searched first, so a code point found there never reaches the low table.
    for (int i = 0; i < 128; ++i)
        if (kUpperHalf[i] == u) return static_cast<uint8_t>(128 + i);
    // The search starts at 1 because slot 0 of kLowGlyphs holds 0 and stands for no glyph.
    for (int i = 1; i < 32; ++i)
        if (kLowGlyphs[i] == u) return static_cast<uint8_t>(i);
    return std::nullopt;
}

bool IsStopKey(const KeyPress& k) {
    const bool ctrl = k.mod & kModCtrl;
    return k.sym == kKeyBreak ||
           (ctrl && (k.sym == kKeyScrollLock || k.sym == kKeyF15 || k.sym == kKeyPause));
}

bool IsPauseKey(const KeyPress& k) {
    const bool ctrl = k.mod & kModCtrl;
    // Pause with Ctrl is a stop key instead, so the two predicates never both hold for Pause.
    return (k.sym == kKeyPause && !ctrl) || (ctrl && k.sym == kKeyNumLock);
}

bool IsFullScreenToggle(const KeyPress& k) {
    // TranslateKey still gives Alt+Return an entry, so callers must test this first if the toggle
    // should not reach the buffer.
    return (k.mod & kModAlt) && (k.sym == kKeyReturn || k.sym == kKeyPadEnter);
}

std::optional<KeyEntry> TranslateKey(const KeyPress& k) {
    if (IsModifierOnly(k.sym)) return std::nullopt;
    const Shift shift = ShiftOf(k.mod);

    // These keys always give character 0, with the scan code for the Shift state.
    for (const SpecialKey& s : kSpecial)
        if (s.sym == k.sym) return KeyEntry{0, s.scan[shift]};

    for (const ControlKey& c : kControlKeys) {
        if (c.sym != k.sym) continue;
        if (c.codes[shift] == kNone) return std::nullopt;
        return c.codes[shift];
    }

    for (const PadKey& p : kPad) {
        if (p.sym != k.sym) continue;
        // Keypad keys with Alt have no entry; with Ctrl they always send their Ctrl scan code and
        // no character.
        if (shift == kAlt) return std::nullopt;
        if (shift == kCtrl) return KeyEntry{0, p.ctrlScan};
        const bool numLock = k.mod & kModNumLock;
        // Digits come out when exactly one of Num Lock and Shift is on. Shift with Num Lock on
        // gives cursor codes, and Shift with Num Lock off gives digits. The 5 without digits has
        // no cursor code, so it gives nothing.
        const bool digits = numLock != (shift == kShifted);
        if (digits) return KeyEntry{p.character, p.scan};
        if (p.cursorScan == 0) return std::nullopt;
        return KeyEntry{0, p.cursorScan};
    }

    if (shift == kAlt) {
        const uint8_t scan = AltScan(k.sym);
        if (scan == 0) return std::nullopt;
        return KeyEntry{0, scan};
    }
    // Ctrl ignores the typed character and uses only the symbol; keys CtrlCharacter does not know
    // give nothing.
    if (shift == kCtrl) return CtrlCharacter(k.sym);

    if (k.unicode == 0) return std::nullopt;
    const auto ch = UnicodeToCp437(k.unicode);
    if (!ch) return std::nullopt;
    // The character comes from the typed text while the scan code comes from the unshifted symbol.
    // For example, Shift+a gives 'A' with scan code 30.
    return KeyEntry{*ch, ScanOfSymbol(k.sym)};
}

}  // namespace tc
