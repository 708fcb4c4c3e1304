#pragma once
// The console's own key symbols and modifier bits, so that the model needs
// no toolkit to be built or tested.
//
// A typing key is its unshifted character ('a', '1', '[', ' '); the keys
// without one are named below. Any other number is a key the model has no
// name for: only the character it types counts. The numbers are those of
// the window's toolkit, so the window hands its symbols over unchanged; its
// translation (sdl_view/sdl_keys.cpp) checks every one of them when it is compiled.

namespace tc {

// X(name, number) for each named key; the enum and kNamedKeys are both made
// from it, so neither can leave one out.
#define TC_CONSOLE_KEYS(X)                                                                  \
    X(Backspace, 8) X(Tab, 9) X(Return, 13) X(Pause, 19) X(Escape, 27) X(Space, 32)          \
    X(Delete, 127)                                                                           \
    X(Pad0, 256) X(Pad1, 257) X(Pad2, 258) X(Pad3, 259) X(Pad4, 260) X(Pad5, 261)            \
    X(Pad6, 262) X(Pad7, 263) X(Pad8, 264) X(Pad9, 265) X(PadPeriod, 266)                    \
    X(PadDivide, 267) X(PadMultiply, 268) X(PadMinus, 269) X(PadPlus, 270)                   \
    X(PadEnter, 271)                                                                         \
    X(Up, 273) X(Down, 274) X(Right, 275) X(Left, 276) X(Insert, 277) X(Home, 278)           \
    X(End, 279) X(PageUp, 280) X(PageDown, 281)                                              \
    X(F1, 282) X(F2, 283) X(F3, 284) X(F4, 285) X(F5, 286) X(F6, 287) X(F7, 288)             \
    X(F8, 289) X(F9, 290) X(F10, 291) X(F11, 292) X(F12, 293) X(F13, 294) X(F14, 295)        \
    X(F15, 296)                                                                              \
    /* From Num Lock to Compose: keys that only change the others. */                        \
    X(NumLock, 300) X(CapsLock, 301) X(ScrollLock, 302) X(RightShift, 303)                   \
    X(LeftShift, 304) X(RightCtrl, 305) X(LeftCtrl, 306) X(RightAlt, 307) X(LeftAlt, 308)    \
    X(RightMeta, 309) X(LeftMeta, 310) X(LeftSuper, 311) X(RightSuper, 312) X(AltGr, 313)    \
    X(Compose, 314)                                                                          \
    X(Break, 318)

// X(name, bit) for each modifier bit.
#define TC_CONSOLE_MODIFIERS(X)                                                              \
    X(LeftShift, 0x0001) X(RightShift, 0x0002) X(LeftCtrl, 0x0040) X(RightCtrl, 0x0080)      \
    X(LeftAlt, 0x0100) X(RightAlt, 0x0200) X(LeftMeta, 0x0400) X(RightMeta, 0x0800)          \
    X(NumLock, 0x1000) X(CapsLock, 0x2000) X(AltGr, 0x4000)

#define TC_KEY_ENUMERATOR(name, number) kKey##name = number,
#define TC_KEY_LISTED(name, number) kKey##name,
#define TC_MOD_ENUMERATOR(name, bit) kMod##name = bit,
#define TC_MOD_LISTED(name, bit) kMod##name,

enum Key : int { TC_CONSOLE_KEYS(TC_KEY_ENUMERATOR) };
inline constexpr Key kNamedKeys[] = {TC_CONSOLE_KEYS(TC_KEY_LISTED)};

enum KeyMod : int {
    TC_CONSOLE_MODIFIERS(TC_MOD_ENUMERATOR)
    kModShift = kModLeftShift | kModRightShift,
    kModCtrl = kModLeftCtrl | kModRightCtrl,
    kModAlt = kModLeftAlt | kModRightAlt,
};
inline constexpr KeyMod kModifierBits[] = {TC_CONSOLE_MODIFIERS(TC_MOD_LISTED)};

#undef TC_KEY_ENUMERATOR
#undef TC_KEY_LISTED
#undef TC_MOD_ENUMERATOR
#undef TC_MOD_LISTED

// Every modifier bit the model knows.
inline constexpr int kModAll = [] {
    int all = 0;
    for (KeyMod bit : kModifierBits) all |= bit;
    return all;
}();

}  // namespace tc
