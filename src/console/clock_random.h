#pragma once
// The time-of-day clock in 18.2 Hz steps and the 24-bit random generator
// the intro draws from.
#include <cstdint>

namespace tc {

// Millisecond tick count; may wrap.
using TickSource = uint32_t (*)();

// One read of the calendar clock: its whole seconds, and the local time of
// day at that second in seconds since midnight. ok is false when the clock
// cannot be read.
struct CalendarReading {
    bool ok = false;
    int64_t second = 0;
    int32_t secondOfDay = 0;
};
using CalendarSource = CalendarReading (*)();

// The calendar read at a given second of the epoch, in the local time zone
// (TZ); the built-in calendar source reads it at the present second.
CalendarReading CalendarAt(int64_t second);

// Replaces the tick and calendar sources; nullptr restores the built-in one
// (a steady millisecond count, and the system's local time).
void SetClockSources(TickSource tick, CalendarSource calendar);

// Fixes the clock base at start-up, before the program thread begins: waits
// for the calendar second to change, then takes the tick count and the local
// time of day. Without a readable calendar the time is 0 and nothing waits.
void InitClock();
// Fixes the clock base directly.
void InitClockAt(uint32_t tickMs, uint32_t msSinceMidnight);

// Seconds since local midnight in steps of 1/18.2 s, 0 to 86400.
float ClockSeconds();

void SeedRandom(double x);
// 0 <= r < 1, in steps of 2^-24.
float NextRandom();

uint32_t RandomState();
// Back to the start state 327680 (tests and restarts).
void ResetRandom();

}  // namespace tc
