// The screen copies of a question cannot be had: critical errors 516, 517.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "console/console.h"
#include "console/headless_host.h"
#include "console/line_input.h"

namespace {
// Refuses the n-th allocation of a screen's size or more; -1 refuses none.
std::atomic<int> g_bigAllocationsToRefuse{-1};
}  // namespace

void* operator new(std::size_t size) {
    if (size >= sizeof(tc::TextScreen::Cells)) {
        const int n = g_bigAllocationsToRefuse.load();
        if (n >= 0) {
            g_bigAllocationsToRefuse.store(n - 1);
            if (n == 0) throw std::bad_alloc();
        }
    }
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace tc {
namespace {

struct Shortage {
    int refused;   // which screen copy cannot be had
    int critical;  // the error that ends the program
};

class NoMemoryForCopies : public ::testing::TestWithParam<Shortage> {};

TEST_P(NoMemoryForCopies, EndsWithCriticalError) {
    HeadlessHost host;
    host.Type("1\r");
    int16_t target = 5;
    int critical = 0;
    g_bigAllocationsToRefuse.store(GetParam().refused);
    try {
        host.Run([&] { AskQuestion("N:", target); });
    } catch (const CriticalEnd& end) {
        critical = end.number;
    }
    g_bigAllocationsToRefuse.store(-1);
    EXPECT_EQ(critical, GetParam().critical);
    EXPECT_FALSE(host.ScriptDone());  // no key was waited for
}

INSTANTIATE_TEST_SUITE_P(Copies, NoMemoryForCopies,
                         ::testing::Values(Shortage{0, 516}, Shortage{1, 517}));

}  // namespace
}  // namespace tc
