// mgba_apply PATCH FILE OUT: applies PATCH to FILE with libmgba's patch
// loaders and writes what they make to OUT, for tests that compare it
// with the command's own. Exit 1 with a line on standard error when
// libmgba refuses the patch.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mgba_check.h"

namespace {

bool Load(const char* path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: mgba_apply PATCH FILE OUT\n");
        return 2;
    }
    std::vector<uint8_t> patch, file, out;
    if (!Load(argv[1], patch) || !Load(argv[2], file)) {
        std::fprintf(stderr, "mgba_apply: cannot read %s\n", !Load(argv[1], patch) ? argv[1] : argv[2]);
        return 2;
    }
    std::string why;
    if (!tc::test::MgbaApply(patch, file, out, why)) {
        std::fprintf(stderr, "mgba_apply: %s\n", why.c_str());
        return 1;
    }
    std::ofstream o(argv[3], std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return o ? 0 : 2;
}
