/*
 * Keeps a time-of-day clock and a 24-bit random state in file-level globals. InitClock or
 * InitClockAt pins a tick reading to a millisecond-of-day base, and ClockSeconds adds the ticks
 * elapsed since then, wraps at one day and rounds to 1/18.2 s steps. SetClockSources has to run
 * before InitClock for the new sources to set that base. SeedRandom rewrites bits 8 to 23 of the
 * state, and NextRandom steps a linear congruential generator masked to 24 bits.
 */
#include "console/clock_random.h"

#include <bit>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

#include "runtime/runtime.h"

namespace tc {

namespace {

constexpr uint32_t kStartState = 327680;
constexpr uint32_t kMsPerDay = 86400000;

uint32_t SteadyTicks() {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch());
    // Truncating to 32 bits makes the count wrap, but ClockSeconds subtracts in unsigned
    // arithmetic, so a wrap between the pin and now still gives the elapsed milliseconds.
    return static_cast<uint32_t>(ms.count());
}

CalendarReading SystemCalendar() {
    const std::time_t now = std::time(nullptr);
    if (now == static_cast<std::time_t>(-1)) return CalendarReading{};
    return CalendarAt(static_cast<int64_t>(now));
}

}  // namespace

CalendarReading CalendarAt(int64_t second) {
    CalendarReading r;
    const std::time_t now = static_cast<std::time_t>(second);
    std::tm local{};
    if (!localtime_r(&now, &local)) return r;
    r.ok = true;
    r.second = static_cast<int64_t>(now);
    // For example, 13:05:09 local time gives 46800 + 300 + 9 = 47109.
    r.secondOfDay = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return r;
}

namespace {

// Written once by the event thread before the program thread starts, then
// only read; the random state belongs to the program thread.
TickSource g_tick = SteadyTicks;
CalendarSource g_calendar = SystemCalendar;
uint32_t g_startTick = 0;
uint32_t g_baseMs = 0;
uint32_t g_state = kStartState;

double RoundHalfEven(double x) {
    const double f = std::floor(x);
    const double d = x - f;
    if (d < 0.5) return f;
    if (d > 0.5) return f + 1.0;
    // Exact halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    return std::fmod(f, 2.0) == 0.0 ? f : f + 1.0;
}

}  // namespace

void SetClockSources(TickSource tick, CalendarSource calendar) {
    g_tick = tick ? tick : SteadyTicks;
    g_calendar = calendar ? calendar : SystemCalendar;
}

void InitClock() {
    CalendarReading first = g_calendar();
    if (!first.ok) {
        InitClockAt(g_tick(), 0);
        return;
    }
    // A calendar that never moves must not hold start-up for ever.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    CalendarReading now = first;
    // Waiting for the second to turn pins the tick at a second boundary, so the whole seconds
    // times 1000 match it to within the 1 ms poll.
    while (now.second == first.second && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        now = g_calendar();
        if (!now.ok) {
            InitClockAt(g_tick(), 0);
            return;
        }
    }
    InitClockAt(g_tick(), static_cast<uint32_t>(now.secondOfDay) * 1000u);
}

void InitClockAt(uint32_t tickMs, uint32_t msSinceMidnight) {
    g_startTick = tickMs;
    g_baseMs = msSinceMidnight;
}

float ClockSeconds() {
    if (ErrorPending()) return 0.0f;
    // Example: pin 1000, base 3600000 and tick 2500 give ms 3601500. That times 18.2 per second is
    // 65547.3, which rounds to 65547, or about 3601.48 s.
    const uint32_t ms = (g_tick() - g_startTick + g_baseMs) % kMsPerDay;
    const double k = RoundHalfEven(ms / 1000.0 * 18.2);
    return static_cast<float>(k / 18.2);
}

void SeedRandom(double x) {
    if (ErrorPending()) return;
    uint32_t a = static_cast<uint32_t>(std::bit_cast<uint64_t>(x) >> 32);
    a ^= a >> 16;
    // Example: a = 0x12345678 folds to a low half of 0x444C. The state becomes 0x444C00 plus the
    // old low byte.
    g_state = ((a & 0xFFFFu) << 8) | (g_state & 0xFFu);
}

float NextRandom() {
    if (ErrorPending()) return 0.0f;
    // The product wraps modulo 2^32 and the mask keeps 24 bits, so the quotient stays below 1.
    g_state = (g_state * 16598013u + 12820163u) & 0xFFFFFFu;
    return static_cast<float>(g_state) / 16777216.0f;
}

uint32_t RandomState() { return g_state; }

void ResetRandom() { g_state = kStartState; }

}  // namespace tc
