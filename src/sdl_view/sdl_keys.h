#pragma once
// SDL's key presses as the console model's (console/key_codes.h).
#include <SDL/SDL_keyboard.h>

#include "console/key_translate.h"

namespace tc {

KeyPress KeyPressOf(const SDL_keysym& key);

}  // namespace tc
