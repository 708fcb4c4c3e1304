// ReadField over any file: never crashes, always comes to error 62, and
// gives exactly the fields a plain reading of the bytes gives. One input in
// eight puts its bytes behind a long first line, so that fields straddle the
// reader's 64 KB chunks.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "report/file_ops.h"
#include "runtime/runtime.h"

namespace {

using tc::kReadChunk;

bool Blank(unsigned char c) { return c == ' ' || c == '\t'; }

// Fields of a sequential file, read one after the other until none is left.
void Fields(std::string_view all, std::vector<std::string>& out, size_t fillerLine) {
    // Byte 26 ends the file wherever it stands.
    const std::string_view bytes = all.substr(0, all.find('\x1a'));
    out.clear();
    size_t p = 0;
    const size_t n = bytes.size();
    if (fillerLine > 0) {
        // A known first line of x's: taken whole, not scanned byte by byte.
        out.emplace_back(fillerLine, 'x');
        p = fillerLine + 1;
        if (p < n && bytes[p] == '\r') ++p;
    }
    for (;;) {
        while (p < n && Blank(bytes[p])) ++p;
        if (p == n) return;
        std::string_view field;
        if (bytes[p] == '"') {
            const size_t close = bytes.find('"', p + 1);
            if (close == std::string::npos) {
                field = bytes.substr(p + 1);
                p = n;
            } else {
                field = bytes.substr(p + 1, close - p - 1);
                p = close + 1;
                // Whatever follows the closing quote up to the separator is dropped.
                while (p < n && bytes[p] != ',' && bytes[p] != '\r' && bytes[p] != '\n') ++p;
            }
        } else {
            size_t end = p;
            while (end < n && bytes[end] != ',' && bytes[end] != '\r' && bytes[end] != '\n') ++end;
            field = bytes.substr(p, end - p);
            while (!field.empty() && Blank(field.back())) field.remove_suffix(1);
            p = end;
        }
        if (p < n) {
            const char sep = bytes[p++];
            if (sep == '\r' && p < n && bytes[p] == '\n') ++p;
            else if (sep == '\n' && p < n && bytes[p] == '\r') ++p;
        }
        out.emplace_back(field);
    }
}

int g_fd = -1;
std::string g_path;
// Kept from one input to the next: the big ones are costly to make anew.
std::string g_bytes;
std::vector<std::string> g_expected, g_got;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    if (g_fd < 0) {
        g_fd = memfd_create("fields", MFD_CLOEXEC);
        if (g_fd < 0) std::abort();
        g_path = "/proc/self/fd/" + std::to_string(g_fd);
        // Room for the largest input up front, so that no run leaves an
        // allocation behind (the fuzzer would take it for a leak to check).
        g_bytes.reserve(kReadChunk + 8192);
        g_expected.reserve(8192);
        g_got.reserve(8192);
    }
    std::string& bytes = g_bytes;
    bytes.clear();
    size_t filler = 0;
    if ((data[0] & 7) == 0) {
        // A first line that ends a few bytes before the first chunk's end.
        filler = kReadChunk - 2 - data[1] % 16;
        bytes.assign(filler, 'x');
        bytes += '\n';
    }
    bytes.append(reinterpret_cast<const char*>(data) + 2, size - 2);
    if (ftruncate(g_fd, 0) != 0 ||
        pwrite(g_fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        std::abort();

    tc::ClearPendingError();
    tc::OpenFile(g_path, tc::FileMode::Input, 1);
    if (tc::PendingError() != 0) std::abort();

    std::vector<std::string>& expected = g_expected;
    Fields(bytes, expected, filler);
    std::vector<std::string>& got = g_got;
    got.clear();
    // Every field takes at least one byte, so this many calls must end it.
    for (size_t k = 0; k <= bytes.size() + 1 && !tc::ErrorPending(); ++k) {
        std::string field = "kept";
        tc::ReadField(1, field);
        if (!tc::ErrorPending()) got.push_back(field);
        else if (!field.empty()) std::abort();  // past the end: the target is emptied
    }
    if (tc::PendingError() != 62) std::abort();
    if (got != expected) std::abort();

    tc::ClearPendingError();
    tc::CloseFile(1);
    if (tc::PendingError() != 0) std::abort();
    expected.clear();
    got.clear();
    return 0;
}
