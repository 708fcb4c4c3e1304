// The game files the table-scan figures are taken on, the same every time:
// files of no known kind (random bytes), and files whose bytes are made to
// be hard (every word rising, one byte throughout, a gigabyte of nothing,
// words that all land in the upper half of a bank).
//
//   scan_bench_files FOLDER [NAME...]
//
// Writes each file named (all without names) into FOLDER, a new file each
// time: an existing one of that name is left as it is and the run fails.
// The names:
//   noise-4m.bin     4 MB of random bytes (the bytes noise_file writes)
//   noise-16m.bin    16 MB of random bytes
//   rising-32m.bin   32 MB of 16-bit little-endian words 0000, 0001, ...
//   same-32m.bin     32 MB of the byte 80
//   sparse-1g.bin    1 GiB with no bytes written (a hole the system reads
//                    as zeros)
//   high-32m.bin     32 MB of random 16-bit words from 8000 to FFFF
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kMB = 1024 * 1024;

// Fills a buffer with the file's bytes from offset on.
using Maker = std::function<void(uint64_t offset, std::vector<unsigned char>& chunk)>;

struct Kind {
    const char* name;
    uint64_t size;
    Maker make;  // empty: a hole
};

// The random bytes noise_file writes, in one stream.
struct Noise {
    uint64_t x = 0x9E3779B97F4A7C15ull;
    unsigned char Next() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return static_cast<unsigned char>(x >> 56);
    }
};

std::vector<Kind> Kinds() {
    auto noise = [] {
        auto state = std::make_shared<Noise>();
        return [state](uint64_t, std::vector<unsigned char>& chunk) {
            for (unsigned char& b : chunk) b = state->Next();
        };
    };
    return {
        {"noise-4m.bin", 4 * kMB, noise()},
        {"noise-16m.bin", 16 * kMB, noise()},
        {"rising-32m.bin", 32 * kMB,
         [](uint64_t offset, std::vector<unsigned char>& chunk) {
             for (size_t i = 0; i < chunk.size(); ++i) {
                 const uint64_t at = offset + i;
                 chunk[i] = static_cast<unsigned char>(at % 2 ? at / 2 >> 8 : at / 2);
             }
         }},
        {"same-32m.bin", 32 * kMB,
         [](uint64_t, std::vector<unsigned char>& chunk) { std::fill(chunk.begin(), chunk.end(), 0x80); }},
        {"sparse-1g.bin", 1024 * kMB, {}},
        {"high-32m.bin", 32 * kMB,
         [state = std::make_shared<Noise>()](uint64_t offset, std::vector<unsigned char>& chunk) {
             for (size_t i = 0; i < chunk.size(); ++i)
                 chunk[i] = (offset + i) % 2 ? static_cast<unsigned char>(state->Next() | 0x80) : state->Next();
         }},
    };
}

// Writes the file beside its final name, then gives it that name unless
// one is there already.
bool Write(const std::string& folder, const Kind& kind) {
    const std::string path = folder + "/" + kind.name;
    std::string temp = folder + "/." + kind.name + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        std::fprintf(stderr, "scan_bench_files: %s: %s\n", folder.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = fchmod(fd, 0644) == 0;
    if (ok && !kind.make) {
        ok = ftruncate(fd, static_cast<off_t>(kind.size)) == 0;
    } else if (ok) {
        std::vector<unsigned char> chunk;
        for (uint64_t offset = 0; ok && offset < kind.size; offset += chunk.size()) {
            chunk.resize(std::min<uint64_t>(kMB, kind.size - offset));
            kind.make(offset, chunk);
            ok = write(fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size());
        }
    }
    ok = close(fd) == 0 && ok;
    if (ok && link(temp.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "scan_bench_files: %s: %s\n", path.c_str(), std::strerror(errno));
        unlink(temp.c_str());
        return false;
    }
    if (!ok) std::fprintf(stderr, "scan_bench_files: %s: %s\n", temp.c_str(), std::strerror(errno));
    unlink(temp.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: scan_bench_files FOLDER [NAME...]\n");
        return 2;
    }
    const std::vector<Kind> kinds = Kinds();
    std::vector<const Kind*> chosen;
    for (int i = 2; i < argc; ++i) {
        const Kind* found = nullptr;
        for (const Kind& k : kinds)
            if (std::strcmp(k.name, argv[i]) == 0) found = &k;
        if (!found) {
            std::fprintf(stderr, "scan_bench_files: no file '%s' (see the comment at the top)\n", argv[i]);
            return 2;
        }
        chosen.push_back(found);
    }
    if (chosen.empty())
        for (const Kind& k : kinds) chosen.push_back(&k);
    for (const Kind* k : chosen) {
        if (!Write(argv[1], *k)) return 1;
        std::printf("%s/%s\n", argv[1], k->name);
    }
    return 0;
}
