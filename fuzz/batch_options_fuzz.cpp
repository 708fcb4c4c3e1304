// The batch command's option parser over any argument list (the input split
// at NUL bytes): never crashes, a line it accepts is a complete round, and
// the options it gives read back the same from their plain "--name=value"
// form, in either order.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "report/batch_options.h"

namespace {

using Action = tc::BatchCommandLine::Action;

std::vector<std::string> PlainForm(const tc::BatchOptions& o) {
    std::vector<std::string> args;
    auto text = [&](const char* name, const std::optional<std::string>& v) {
        if (v) args.push_back(std::string(name) + "=" + *v);
    };
    text("--base", o.base);
    text("--strip", o.strip);
    text("--pointers", o.pointers);
    text("--pointers-file", o.pointersFile);
    text("--output", o.output);
    args.push_back("--cntr-opt=" + std::to_string(o.cntrOpt));
    args.push_back("--cntr-base=" + std::to_string(o.cntrBase));
    args.push_back("--endian-opt=" + std::to_string(o.endianOpt));
    args.push_back("--negfix=" + std::to_string(o.negfix));
    return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            if (args.size() == 64) break;
            args.emplace_back();
        } else {
            args.back() += static_cast<char>(data[i]);
        }
    }
    if (size == 0) args.clear();

    const tc::BatchCommandLine line = tc::ParseBatchOptions(args);
    switch (line.action) {
        case Action::Usage:
            if (line.message.empty()) std::abort();
            return 0;
        case Action::Help:
        case Action::Version:
            return 0;
        case Action::Run:
            break;
    }
    const tc::BatchOptions& o = line.options;
    if (!o.base || !o.strip) std::abort();
    if (o.pointers.has_value() == o.pointersFile.has_value()) std::abort();
    if (o.output && o.output->empty()) std::abort();

    std::vector<std::string> plain = PlainForm(o);
    for (int pass = 0; pass < 2; ++pass) {
        const tc::BatchCommandLine again = tc::ParseBatchOptions(plain);
        if (again.action != Action::Run || !(again.options == o)) std::abort();
        std::vector<std::string>(plain.rbegin(), plain.rend()).swap(plain);
    }
    return 0;
}
