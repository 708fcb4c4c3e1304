#include "console/clock_random.h"

#include <stdlib.h>
#include <time.h>

#include <cmath>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "recording_host.h"

namespace tc::test {
namespace {

uint32_t g_tick = 0;
uint32_t FakeTick() { return g_tick; }

std::vector<CalendarReading> g_readings;
size_t g_reads = 0;
CalendarReading FakeCalendar() {
    // Each read moves the tick on, so the test sees which read fixed the base.
    g_tick += 100;
    const size_t i = g_reads < g_readings.size() ? g_reads : g_readings.size() - 1;
    ++g_reads;
    return g_readings[i];
}

class ClockRandomTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        ResetRandom();
        g_tick = 0;
        g_reads = 0;
        SetClockSources(FakeTick, FakeCalendar);
    }
    void TearDown() override {
        SetClockSources(nullptr, nullptr);
        InitClockAt(0, 0);
        HostTest::TearDown();
    }
};

TEST_F(ClockRandomTest, UnseededDrawsFromTheStartState) {
    EXPECT_EQ(RandomState(), 327680u);
    const uint32_t states[] = {11837123, 8949370, 9722709};
    const float values[] = {0.7055475f, 0.5334240f, 0.5795186f};
    for (int i = 0; i < 3; ++i) {
        const float r = NextRandom();
        EXPECT_EQ(RandomState(), states[i]);
        EXPECT_EQ(r, static_cast<float>(states[i]) / 16777216.0f);
        EXPECT_NEAR(r, values[i], 1e-7);
    }
}

TEST_F(ClockRandomTest, SeedingSetsBitsEightToTwentyThreeAndKeepsTheLowByte) {
    SeedRandom(0);
    EXPECT_EQ(RandomState(), 0u);
    NextRandom();
    EXPECT_EQ(RandomState(), 12820163u);  // 0xC39DC3

    ResetRandom();
    SeedRandom(43200);
    EXPECT_EQ(RandomState(), 5825792u);

    SeedRandom(12820163.0 / 16777216.0);  // some value with a full fraction
    const uint32_t seeded = RandomState();
    ResetRandom();
    NextRandom();                             // state 11837123, low byte 0xC3
    SeedRandom(12820163.0 / 16777216.0);
    EXPECT_EQ(RandomState(), (seeded & 0xFFFF00u) | 0xC3u);
}

TEST_F(ClockRandomTest, NothingMovesWhileAnErrorIsPending) {
    InitClockAt(0, 43200000);
    RaiseError(5);
    EXPECT_EQ(ClockSeconds(), 0.0f);
    SeedRandom(43200);
    EXPECT_EQ(NextRandom(), 0.0f);
    EXPECT_EQ(RandomState(), 327680u);
    ClearPendingError();
    EXPECT_EQ(ClockSeconds(), 43200.0f);
}

struct ClockCase {
    uint32_t startTick, base, now;
    float seconds;
};

void PrintTo(const ClockCase& c, std::ostream* os) {
    *os << "start " << c.startTick << " base " << c.base << " now " << c.now;
}

class ClockSecondsTest : public ClockRandomTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClockSecondsTest, StepsOfOneEighteenPointTwoth) {
    const ClockCase& c = GetParam();
    InitClockAt(c.startTick, c.base);
    g_tick = c.now;
    EXPECT_EQ(ClockSeconds(), c.seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClockSecondsTest,
    ::testing::Values(
        ClockCase{500, 0, 1500, static_cast<float>(18 / 18.2)},   // about 0.989011
        ClockCase{500, 0, 527, 0.0f},
        ClockCase{500, 0, 528, static_cast<float>(1 / 18.2)},
        ClockCase{0, 43200000, 0, 43200.0f},
        // The tick count wraps between start and now.
        ClockCase{0xFFFFFC18u, 0, 1000, static_cast<float>(36 / 18.2)},
        // The last moments of the day read 86400, then the day starts over.
        ClockCase{0, 86399000, 999, 86400.0f},
        ClockCase{0, 86399000, 1000, 0.0f}));

TEST_F(ClockRandomTest, StartUpWaitsForTheCalendarSecondToChange) {
    g_readings = {{true, 1000, 43200}, {true, 1000, 43200}, {true, 1000, 43200},
                  {true, 1001, 43201}};
    InitClock();
    EXPECT_EQ(g_reads, 4u);
    // The base was taken at the fourth read (tick 400): 43201 s is step
    // 786258.2, which rounds down; one read earlier would read 786260.
    g_tick = 400;
    EXPECT_EQ(ClockSeconds(), static_cast<float>(786258 / 18.2));
}

TEST_F(ClockRandomTest, StartUpWithoutACalendarUsesMidnightAndDoesNotWait) {
    g_readings = {{false, 0, 0}};
    InitClock();
    EXPECT_EQ(g_reads, 1u);
    g_tick += 1000;
    EXPECT_EQ(ClockSeconds(), static_cast<float>(18 / 18.2));
}

// Sets TZ for the test's time and puts the old value back after it.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone() {
        if (old_) setenv("TZ", old_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> old_;
};

// Seconds of the epoch the tests read the calendar at, set by the test.
int64_t g_epochSecond = 0;
CalendarReading SetCalendar() { return CalendarAt(g_epochSecond++); }

TEST(ClockSystemSources, TheCalendarReadsTheLocalTimeOfDay) {
    // Five and a half hours east of UTC, so that a clock read as UTC is
    // hours off; hours, minutes and seconds all differ, so that no two of
    // them can stand in for each other.
    const TimeZone zone("XST-05:30");
    const struct {
        int64_t second;
        int32_t ofDay;
    } cases[] = {
        {1700000000, 3 * 3600 + 43 * 60 + 20},   // 2023-11-14 22:13:20 UTC
        {1700000000 - 22 * 3600, 5 * 3600 + 43 * 60 + 20},
        {1699986600, 0},      // local midnight: 2023-11-14 18:30 UTC
        {1699986599, 86399},  // a second before it
        {0, 5 * 3600 + 30 * 60},
    };
    for (const auto& c : cases) {
        const CalendarReading r = CalendarAt(c.second);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.second, c.second);
        EXPECT_EQ(r.secondOfDay, c.ofDay) << c.second;
    }
}

TEST(ClockSystemSources, StartUpLandsOnTheSecondTheCalendarTurnsTo) {
    const TimeZone zone("XST-05:30");
    // The tick stands still: the reading is the calendar's second alone.
    // The calendar turns from 03:43:20 to 03:43:21 at its second read.
    g_epochSecond = 1700000000;
    SetClockSources([] { return 123456u; }, SetCalendar);
    InitClock();
    const float seconds = ClockSeconds();
    SetClockSources(nullptr, nullptr);
    InitClockAt(0, 0);
    // The 1/18.2 s step at or below 13401 s.
    EXPECT_EQ(seconds, static_cast<float>(std::floor(13401 * 18.2) / 18.2));
}

}  // namespace
}  // namespace tc::test
