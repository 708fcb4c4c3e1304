// A field or line larger than the memory there is: error 7 at its
// statement, the target as it was, and the run goes on.
#include <atomic>
#include <cstdlib>
#include <new>

#include "test_support.h"

namespace {
// Allocations above this many bytes are refused; 0 refuses none.
std::atomic<std::size_t> g_largestAllowed{0};
}  // namespace

void* operator new(std::size_t size) {
    const std::size_t limit = g_largestAllowed.load();
    if (limit != 0 && size > limit) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace tc::test {
namespace {

struct Reader {
    const char* name;
    void (*read)(int32_t, std::string&);
    friend void PrintTo(const Reader& r, std::ostream* os) { *os << r.name; }
};

class ReadBeyondMemory : public ReportTest, public ::testing::WithParamInterface<Reader> {
protected:
    void TearDown() override {
        g_largestAllowed.store(0);
        ReportTest::TearDown();
    }
};

TEST_P(ReadBeyondMemory, RaisesOutOfMemoryAndKeepsTheTarget) {
    // A small text first, then one far larger than the memory allowed.
    WriteBytes(Path("in.txt"), "8012\r\n" + std::string(8 << 20, 'A') + "\r\n");
    OpenFile(Path("in.txt"), FileMode::Input, 1);
    ASSERT_EQ(TakeError(), 0);
    g_largestAllowed.store(1 << 20);
    std::string target = "kept";
    if (GetParam().read != ReadToEnd) {
        GetParam().read(1, target);
        EXPECT_EQ(TakeError(), 0);
        EXPECT_EQ(target, "8012") << "a text that fits is read as ever";
    }
    GetParam().read(1, target);
    EXPECT_EQ(TakeError(), 7);
    EXPECT_EQ(target, GetParam().read != ReadToEnd ? "8012" : "kept");
    g_largestAllowed.store(0);
    CloseFile(1);
    EXPECT_EQ(TakeError(), 0);
}

INSTANTIATE_TEST_SUITE_P(Readers, ReadBeyondMemory,
                         ::testing::Values(Reader{"ReadField", ReadField},
                                           Reader{"ReadLine", ReadLine},
                                           Reader{"ReadToEnd", ReadToEnd}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tc::test
