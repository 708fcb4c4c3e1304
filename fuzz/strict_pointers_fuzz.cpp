// The strict pointer reader over any bytes: never crashes, takes exactly
// the documented forms (checked against a plain second reading of the
// rules), and gives the same result however the input is split.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "batch/strict_pointers.h"

namespace {

bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == ',';
}
bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Where a token begins, as the reader counts: lines from 1, a column per byte.
struct Where {
    uint64_t line = 1, column = 1;
};

Where WhereIs(std::string_view text, size_t at) {
    Where w;
    for (size_t k = 0; k < at; ++k) {
        if (text[k] == '\n') {
            ++w.line;
            w.column = 1;
        } else {
            ++w.column;
        }
    }
    return w;
}

// The rules read once more, token by token; false when the text breaks
// them. widthAt: where the first token of the wrong width begins, when
// that is what breaks them first.
bool Reference(std::string_view text, std::vector<uint16_t>& pointers, bool& widthError,
               Where& widthAt) {
    widthError = false;
    std::string digits;
    size_t first = 0;  // digits of the first token
    size_t i = 0;
    while (i < text.size()) {
        if (IsSeparator(text[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && !IsSeparator(text[end])) ++end;
        std::string_view token = text.substr(i, end - i);
        if (token.size() >= 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X'))
            token.remove_prefix(2);
        else if (token[0] == '$')
            token.remove_prefix(1);
        if (token.empty()) return false;
        for (char c : token)
            if (!IsHex(c)) return false;
        if (first == 0) first = token.size();
        const bool fits = first == 2 ? token.size() == 2 : first % 4 == 0 && token.size() % 4 == 0;
        if (!fits) {
            widthError = true;
            widthAt = WhereIs(text, i);
            return false;
        }
        digits += token;
        i = end;
    }
    if (digits.size() % 4 != 0) return false;
    for (size_t k = 0; k < digits.size(); k += 4)
        pointers.push_back(static_cast<uint16_t>(std::stoul(digits.substr(k, 4), nullptr, 16)));
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    tc::StrictPointerReader whole;
    const bool ok = whole.Feed(text) && whole.Finish();

    // Split at a point the input chooses.
    const size_t cut = size ? data[0] % (size + 1) : 0;
    tc::StrictPointerReader parts;
    const bool okParts = parts.Feed(text.substr(0, cut)) && parts.Feed(text.substr(cut)) &&
                         parts.Finish();
    if (ok != okParts || whole.Pointers() != parts.Pointers() || whole.Error() != parts.Error())
        std::abort();

    std::vector<uint16_t> expected;
    bool widthError = false;
    Where widthAt;
    const bool okReference = Reference(text, expected, widthError, widthAt);
    if (ok != okReference) std::abort();
    if (ok && whole.Pointers() != expected) std::abort();
    if (!ok && whole.Error().rfind("line ", 0) != 0) std::abort();
    // A token of the wrong width, all of it hex digits and the first thing
    // wrong in the text, is named where it begins.
    if (!ok && widthError) {
        const std::string at = "line " + std::to_string(widthAt.line) + ", column " +
                               std::to_string(widthAt.column) + ": a token of ";
        if (whole.Error().rfind(at, 0) != 0) std::abort();
    }
    return 0;
}
