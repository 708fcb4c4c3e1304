// The yardstick for idle CPU: an SDL 1.2 window of the tool's size whose
// loop only takes events and sleeps 16 ms. Runs until closed or killed.
//
//   bare_loop [POLL-MS]
//
// With POLL-MS a second thread does nothing but sleep that long and give
// the processor up, again and again: the least that a program thread
// polling the keyboard at that pace can cost beside the window's loop.
#include <SDL/SDL.h>
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    const int pollMs = argc > 1 ? std::atoi(argv[1]) : 0;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "bare_loop: %s\n", SDL_GetError());
        return 1;
    }
    const std::string title = pollMs > 0 ? "bare loop, poll " + std::to_string(pollMs) + " ms" : "bare loop";
    SDL_WM_SetCaption(title.c_str(), title.c_str());
    if (!SDL_SetVideoMode(640, 400, 32, SDL_SWSURFACE)) {
        std::fprintf(stderr, "bare_loop: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    if (pollMs > 0) {
        std::thread([pollMs] {
            for (;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
                sched_yield();
            }
        }).detach();
    }
    for (;;) {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_QUIT) {
                SDL_Quit();
                std::_Exit(0);
            }
        SDL_Delay(16);
    }
}
