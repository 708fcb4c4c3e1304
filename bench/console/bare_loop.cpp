// The yardstick for idle CPU: an SDL 1.2 window of the tool's size whose
// loop only takes events and sleeps 16 ms. Runs until closed or killed.
#include <SDL/SDL.h>

#include <cstdio>

int main() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "bare_loop: %s\n", SDL_GetError());
        return 1;
    }
    SDL_WM_SetCaption("bare loop", "bare loop");
    if (!SDL_SetVideoMode(640, 400, 32, SDL_SWSURFACE)) {
        std::fprintf(stderr, "bare_loop: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    for (;;) {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_QUIT) {
                SDL_Quit();
                return 0;
            }
        SDL_Delay(16);
    }
}
