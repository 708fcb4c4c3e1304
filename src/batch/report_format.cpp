#include "batch/report_format.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "batch/number_text.h"

namespace tc {

namespace {

// The report's decimal text: a space or a minus sign, then the digits.
char* ReportDecimal(char* p, int64_t v) {
    if (v >= 0) *p++ = ' ';
    return Signed(p, v);
}

// A track number counting up as text, in decimal or hex: cheaper than
// turning every row's number into digits again.
class Counter {
public:
    Counter(uint64_t first, unsigned base) : base_(base) {
        std::memset(text_, ' ', sizeof text_);
        char* p = end_;
        do {
            *--p = "0123456789ABCDEF"[first % base];
            first /= base;
        } while (first);
        begin_ = p;
    }
    // Writes 16 bytes: the number, then spaces.
    void Put16(char* out) const { std::memcpy(out, begin_, 16); }
    void Next() {
        const char top = base_ == 10 ? '9' : 'F';
        for (char* p = end_ - 1;; --p) {
            if (p < begin_) {
                *p = '1';
                begin_ = p;
                return;
            }
            if (*p == top) {
                *p = '0';
                continue;
            }
            *p = *p == '9' ? 'A' : static_cast<char>(*p + 1);
            return;
        }
    }

private:
    unsigned base_;
    char text_[40];                 // digits end at 24, spaces follow
    char* const end_ = text_ + 24;
    char* begin_;
};

}  // namespace

namespace {

// The most a track row takes, with room for the 16-byte stores at its end.
constexpr size_t kRowRoom = 80;
constexpr size_t kChunkRows = 2048;

// Track rows first..last-1 of the report, into out; gives the end.
char* FormatRows(const ReportSettings& s, const std::vector<uint32_t>& starts,
                 std::optional<int64_t> end, size_t first, size_t last, char* out) {
    const size_t n = starts.size();
    // Row i (from 1) is numbered i - 1, or i when counting from 1; decimal
    // numbers carry the sign place of the report's decimal text.
    const bool decimal = s.cntrOpt == 0;
    Counter number(first + (s.cntrBase != 0 ? 1 : 0), decimal ? 10 : 16);
    // The next start's text serves twice: as the end of this row less one
    // (its last digit lowered, unless that digit is 0) and as the start of
    // the next row.
    char startText[8], nextText[8];
    if (first < last) HexPadded(startText, starts[first]);
    char* p = out;
    for (size_t row = first; row < last; ++row) {
        // Every item here is shorter than a zone (8 hex digits, a number of
        // at most 11 characters), so the items stand in columns 1, 15, 29
        // and 43 and the row is laid out directly.
        std::memcpy(p, "                                                ", 48);
        const uint32_t start = starts[row];
        const bool toEnd = row + 1 >= n;
        const uint32_t next = toEnd ? static_cast<uint32_t>(*end) : starts[row + 1];
        const uint32_t e = next - 1u;
        // Between two starts the round's 32-bit arithmetic; up to --end,
        // which no round has, the plain difference.
        const int64_t size = toEnd ? *end - 1 - int64_t{start}
                                  : int64_t{static_cast<int32_t>(e - start)};
        std::memcpy(p, startText, 8);
        const int nextDigits = HexPadded(nextText, next);
        if (next & 15) {
            std::memcpy(p + 14, nextText, 8);
            char& lastDigit = p[14 + nextDigits - 1];
            lastDigit = lastDigit == 'A' ? '9' : static_cast<char>(lastDigit - 1);
        } else {
            HexPadded(p + 14, e);
        }
        std::memcpy(startText, nextText, 8);
        number.Put16(p + (decimal ? 29 : 28));
        number.Next();
        char* q = p + 42;
        if (s.negfix != 0 && size < 0) {
            *q++ = '-';
            q += HexPadded(q, 0u - static_cast<uint32_t>(size));
        } else {
            q += HexPadded(q, static_cast<uint32_t>(size));
        }
        q[0] = '\r';
        q[1] = '\n';
        p = q + 2;
    }
    return p;
}

// Large tables are formatted in chunks by worker threads while this thread
// hands the finished chunks on in order; a ring of buffers bounds memory.
bool FormatRowsInParallel(const ReportSettings& s, const std::vector<uint32_t>& starts,
                          std::optional<int64_t> end, size_t rows, unsigned workers,
                          ByteSink& sink) {
    const size_t chunks = (rows + kChunkRows - 1) / kChunkRows;
    const size_t ring = 2 * static_cast<size_t>(workers);
    std::vector<std::vector<char>> buffers(ring, std::vector<char>(kChunkRows * kRowRoom));
    std::vector<size_t> lengths(ring, 0);
    std::vector<size_t> holds(ring, SIZE_MAX);  // the chunk a buffer holds
    std::mutex mutex;
    std::condition_variable changed;
    size_t nextChunk = 0, written = 0;

    auto work = [&] {
        for (;;) {
            size_t c;
            {
                std::unique_lock lock(mutex);
                if (nextChunk == chunks) return;
                c = nextChunk++;
                // Its buffer is free once the chunk a ring before is out.
                changed.wait(lock, [&] { return c < written + ring; });
            }
            std::vector<char>& buffer = buffers[c % ring];
            const size_t first = c * kChunkRows, last = std::min(rows, first + kChunkRows);
            const size_t length =
                static_cast<size_t>(FormatRows(s, starts, end, first, last, buffer.data()) -
                                    buffer.data());
            std::lock_guard lock(mutex);
            lengths[c % ring] = length;
            holds[c % ring] = c;
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    try {
        for (unsigned w = 0; w < workers; ++w) threads.emplace_back(work);
    } catch (const std::system_error&) {
        if (threads.empty()) return false;
    }
    for (size_t c = 0; c < chunks; ++c) {
        size_t length;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return holds[c % ring] == c; });
            length = lengths[c % ring];
        }
        sink.Put(std::string_view(buffers[c % ring].data(), length));
        std::lock_guard lock(mutex);
        written = c + 1;
        changed.notify_all();
    }
    for (std::thread& t : threads) t.join();
    return true;
}

}  // namespace

void WriteReportFast(const ReportSettings& s, const std::vector<uint32_t>& starts,
                     std::optional<int64_t> end, ByteSink& sink) {
    {
        Blocks out(sink);
        auto line = [&](std::string_view a, std::string_view b = {}) {
            out.Put(a);
            out.Put(b);
            out.Put("\r\n");
        };
        auto decimalText = [](int64_t v) {
            char buf[24];
            return std::string(buf, ReportDecimal(buf, v));
        };
        line("POINTERS");
        line("");
        line("Settings:");
        line(" Base offset$ = ", s.base);
        line(" Strip amt$ = ", s.strip);
        line(" Cntr opt = ", decimalText(s.cntrOpt));
        line(" Cntr Base = ", decimalText(s.cntrBase));
        line(" Endian opt = ", decimalText(s.endianOpt));
        line(" Negfix = ", decimalText(s.negfix));
        line(std::string(34, '-'));
        line("");
        line("Start$        End$          Track #       Size$");
        line("");
    }

    const size_t n = starts.size();
    const size_t rows = end ? n : (n > 0 ? n - 1 : 0);
    const unsigned workers = std::min(4u, std::thread::hardware_concurrency());
    if (rows < 16 * kChunkRows || workers < 2 ||
        !FormatRowsInParallel(s, starts, end, rows, workers, sink)) {
        std::vector<char> buffer(std::min(rows, kChunkRows) * kRowRoom);
        for (size_t first = 0; first < rows; first += kChunkRows) {
            const size_t last = std::min(rows, first + kChunkRows);
            const char* stop = FormatRows(s, starts, end, first, last, buffer.data());
            sink.Put(std::string_view(buffer.data(), static_cast<size_t>(stop - buffer.data())));
        }
    }
    sink.Put("EOF\r\n");
}

}  // namespace tc
