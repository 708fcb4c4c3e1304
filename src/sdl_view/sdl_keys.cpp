/*
 * Converts an SDL key event into the console model's KeyPress by passing SDL's numbers through
 * unchanged, and proves at compile time that this is sound. Three tables pair SDL's named keys,
 * typing keys and modifier bits with the model's constants. The static_asserts use EachOnce and
 * TypingKeysAreTheirCharacters to require that each model value appears once with an identical SDL
 * number, and that the combined modifier masks agree. Because the numbers are equal, KeyPressOf
 * needs no lookup at run time.
 */
#include "sdl_view/sdl_keys.h"

#include <iterator>

namespace tc {

namespace {

// The model's numbers are SDL's. These tables name SDL's side of each, so
// the compiler can hold one against the other.
struct NamedKey {
    SDLKey sdl;
    Key key;
};

// Each named key of the model beside its SDL symbol. The check below accepts this table only when
// it holds exactly kNamedKeys' values, so a key added to the model needs a row here too.
constexpr NamedKey kNamed[] = {
    {SDLK_BACKSPACE, kKeyBackspace}, {SDLK_TAB, kKeyTab},
    {SDLK_RETURN, kKeyReturn},       {SDLK_PAUSE, kKeyPause},
    {SDLK_ESCAPE, kKeyEscape},       {SDLK_SPACE, kKeySpace},
    {SDLK_DELETE, kKeyDelete},
    {SDLK_KP0, kKeyPad0},            {SDLK_KP1, kKeyPad1},
    {SDLK_KP2, kKeyPad2},            {SDLK_KP3, kKeyPad3},
    {SDLK_KP4, kKeyPad4},            {SDLK_KP5, kKeyPad5},
    {SDLK_KP6, kKeyPad6},            {SDLK_KP7, kKeyPad7},
    {SDLK_KP8, kKeyPad8},            {SDLK_KP9, kKeyPad9},
    {SDLK_KP_PERIOD, kKeyPadPeriod}, {SDLK_KP_DIVIDE, kKeyPadDivide},
    {SDLK_KP_MULTIPLY, kKeyPadMultiply}, {SDLK_KP_MINUS, kKeyPadMinus},
    {SDLK_KP_PLUS, kKeyPadPlus},     {SDLK_KP_ENTER, kKeyPadEnter},
    {SDLK_UP, kKeyUp},               {SDLK_DOWN, kKeyDown},
    {SDLK_RIGHT, kKeyRight},         {SDLK_LEFT, kKeyLeft},
    {SDLK_INSERT, kKeyInsert},       {SDLK_HOME, kKeyHome},
    {SDLK_END, kKeyEnd},             {SDLK_PAGEUP, kKeyPageUp},
    {SDLK_PAGEDOWN, kKeyPageDown},
    {SDLK_F1, kKeyF1},   {SDLK_F2, kKeyF2},   {SDLK_F3, kKeyF3},   {SDLK_F4, kKeyF4},
    {SDLK_F5, kKeyF5},   {SDLK_F6, kKeyF6},   {SDLK_F7, kKeyF7},   {SDLK_F8, kKeyF8},
    {SDLK_F9, kKeyF9},   {SDLK_F10, kKeyF10}, {SDLK_F11, kKeyF11}, {SDLK_F12, kKeyF12},
    {SDLK_F13, kKeyF13}, {SDLK_F14, kKeyF14}, {SDLK_F15, kKeyF15},
    {SDLK_NUMLOCK, kKeyNumLock},     {SDLK_CAPSLOCK, kKeyCapsLock},
    {SDLK_SCROLLOCK, kKeyScrollLock}, {SDLK_RSHIFT, kKeyRightShift},
    {SDLK_LSHIFT, kKeyLeftShift},    {SDLK_RCTRL, kKeyRightCtrl},
    {SDLK_LCTRL, kKeyLeftCtrl},      {SDLK_RALT, kKeyRightAlt},
    {SDLK_LALT, kKeyLeftAlt},        {SDLK_RMETA, kKeyRightMeta},
    {SDLK_LMETA, kKeyLeftMeta},      {SDLK_LSUPER, kKeyLeftSuper},
    {SDLK_RSUPER, kKeyRightSuper},   {SDLK_MODE, kKeyAltGr},
    {SDLK_COMPOSE, kKeyCompose},     {SDLK_BREAK, kKeyBreak},
};

// The typing keys the model reads by their character.
struct TypingKey {
    SDLKey sdl;
    char character;
};

// Letters, digits and punctuation whose SDL symbol must equal the character itself, checked row by
// row below, so KeyPressOf can pass the symbol on unchanged.
constexpr TypingKey kTyping[] = {
    {SDLK_a, 'a'}, {SDLK_b, 'b'}, {SDLK_c, 'c'}, {SDLK_d, 'd'}, {SDLK_e, 'e'}, {SDLK_f, 'f'},
    {SDLK_g, 'g'}, {SDLK_h, 'h'}, {SDLK_i, 'i'}, {SDLK_j, 'j'}, {SDLK_k, 'k'}, {SDLK_l, 'l'},
    {SDLK_m, 'm'}, {SDLK_n, 'n'}, {SDLK_o, 'o'}, {SDLK_p, 'p'}, {SDLK_q, 'q'}, {SDLK_r, 'r'},
    {SDLK_s, 's'}, {SDLK_t, 't'}, {SDLK_u, 'u'}, {SDLK_v, 'v'}, {SDLK_w, 'w'}, {SDLK_x, 'x'},
    {SDLK_y, 'y'}, {SDLK_z, 'z'},
    {SDLK_0, '0'}, {SDLK_1, '1'}, {SDLK_2, '2'}, {SDLK_3, '3'}, {SDLK_4, '4'},
    {SDLK_5, '5'}, {SDLK_6, '6'}, {SDLK_7, '7'}, {SDLK_8, '8'}, {SDLK_9, '9'},
    {SDLK_MINUS, '-'}, {SDLK_EQUALS, '='}, {SDLK_LEFTBRACKET, '['}, {SDLK_RIGHTBRACKET, ']'},
    {SDLK_SEMICOLON, ';'}, {SDLK_QUOTE, '\''}, {SDLK_BACKQUOTE, '`'}, {SDLK_BACKSLASH, '\\'},
    {SDLK_COMMA, ','}, {SDLK_PERIOD, '.'}, {SDLK_SLASH, '/'}, {SDLK_SPACE, ' '},
};

struct Modifier {
    SDLMod sdl;
    KeyMod mod;
};

// Single modifier bits only; the combined shift, ctrl and alt masks are checked separately below.
constexpr Modifier kModifiers[] = {
    {KMOD_LSHIFT, kModLeftShift}, {KMOD_RSHIFT, kModRightShift}, {KMOD_LCTRL, kModLeftCtrl},
    {KMOD_RCTRL, kModRightCtrl},  {KMOD_LALT, kModLeftAlt},      {KMOD_RALT, kModRightAlt},
    {KMOD_LMETA, kModLeftMeta},   {KMOD_RMETA, kModRightMeta},   {KMOD_NUM, kModNumLock},
    {KMOD_CAPS, kModCapsLock},    {KMOD_MODE, kModAltGr},
};

// Each of the model's values once in table, beside SDL's own number for it.
template <typename Table, typename Values, typename Field>
consteval bool EachOnce(const Table& table, const Values& values, Field field) {
    // Equal sizes, together with each value being found exactly once, leave no room for a spare or
    // duplicated row.
    if (std::size(table) != std::size(values)) return false;
    for (const auto value : values) {
        int found = 0;
        for (const auto& entry : table)
            if (field(entry) == value) found += static_cast<int>(entry.sdl) == value ? 1 : 100;
        if (found != 1) return false;
    }
    return true;
}

consteval bool TypingKeysAreTheirCharacters() {
    for (const TypingKey& t : kTyping)
        if (static_cast<int>(t.sdl) != t.character) return false;
    return true;
}

static_assert(EachOnce(kNamed, kNamedKeys, [](const NamedKey& n) { return n.key; }),
              "each named key of the model once, with SDL's number");
static_assert(TypingKeysAreTheirCharacters(), "SDL's symbol of a typing key is its character");
static_assert(EachOnce(kModifiers, kModifierBits, [](const Modifier& m) { return m.mod; }),
              "each modifier bit of the model once, with SDL's bit");
// SDL's shift, ctrl and alt masks join the left and right bits, so the model's combined masks must
// equal them for the mask kept by KeyPressOf to keep their meaning.
static_assert((KMOD_SHIFT) == kModShift && (KMOD_CTRL) == kModCtrl && (KMOD_ALT) == kModAlt);

}  // namespace

// The mod is masked with kModAll, which drops any SDL modifier bit the model has no constant for;
// unicode is passed on as SDL filled it.
KeyPress KeyPressOf(const SDL_keysym& key) {
    // The numbers are the same (checked above); a symbol the model has no
    // name for keeps its number, which the model takes as some other key.
    return KeyPress{static_cast<int>(key.sym), static_cast<int>(key.mod) & kModAll, key.unicode};
}

}  // namespace tc
