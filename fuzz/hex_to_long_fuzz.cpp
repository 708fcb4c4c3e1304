// HexToLong over any text: never crashes, reads the leading run of hex
// digits, and past 16 significant digits gives 0 with one error 6 dialog at
// its own line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "calc/conversions.h"
#include "console/headless_host.h"
#include "runtime/runtime.h"

namespace {

bool IsHex(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The value as a plain reading of the digits would give it.
int32_t Expected(const std::string& text, bool& overflow) {
    size_t run = 0;
    while (run < text.size() && IsHex(static_cast<unsigned char>(text[run]))) ++run;
    std::string digits = text.substr(0, run);
    digits.erase(0, digits.find_first_not_of('0') == std::string::npos
                        ? digits.size()
                        : digits.find_first_not_of('0'));
    overflow = digits.size() > 16;
    if (overflow || digits.empty()) return 0;
    const std::string low = digits.size() > 8 ? digits.substr(digits.size() - 8) : digits;
    return static_cast<int32_t>(static_cast<uint32_t>(std::strtoul(low.c_str(), nullptr, 16)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // First byte: whether an error is already pending when it is called.
    const bool pendingBefore = data[0] & 1;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    tc::HeadlessHost host;  // answers Yes
    if (pendingBefore) tc::RaiseError(5);
    const int32_t value = tc::HexToLong(text);

    if (pendingBefore) {
        // Nothing happens; the caller's statement reports the first error.
        if (value != 0 || !host.Dialogs().empty() || tc::PendingError() != 5) std::abort();
        return 0;
    }
    bool overflow = false;
    const int32_t expected = Expected(text, overflow);
    if (value != expected) std::abort();
    const bool dialogShown = host.Dialogs().size() == 1 &&
                             host.Dialogs()[0] == tc::HeadlessHost::Dialog{6, tc::kHexToLongLine};
    if (overflow != dialogShown) std::abort();
    if (!overflow && !host.Dialogs().empty()) std::abort();
    // Yes goes on: nothing is left pending.
    if (tc::PendingError() != 0) std::abort();
    return 0;
}
