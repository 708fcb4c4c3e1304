#pragma once
// Turns a window key press into the PC keyboard's (character, scan code)
// entry. Pure: the keys are the console's own (key_codes.h).
#include <cstdint>
#include <optional>

#include "console/key_buffer.h"
#include "console/key_codes.h"

namespace tc {

struct KeyPress {
    int sym = 0;           // a Key, or a typing key's unshifted character
    int mod = 0;           // KeyMod bits
    uint16_t unicode = 0;  // the typed character, 0 when none
};

// Code page 437 code of a Unicode character, if it has one.
std::optional<uint8_t> UnicodeToCp437(uint32_t unicode);

std::optional<KeyEntry> TranslateKey(const KeyPress& key);

bool IsStopKey(const KeyPress& key);
bool IsPauseKey(const KeyPress& key);
bool IsFullScreenToggle(const KeyPress& key);

}  // namespace tc
