#pragma once
// A value as a message shows it: control characters as '?', and at most
// 60 characters, then "…", so that a long value never floods a terminal;
// quoted where a message names it.
#include <string>
#include <string_view>

namespace tc {

inline std::string Shown(std::string_view value) {
    constexpr size_t kMost = 60;
    size_t cut = value.size();
    if (value.size() > kMost) {
        cut = kMost;
        // Never split a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
    }
    std::string shown;
    for (size_t i = 0; i < cut; ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        shown += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
    }
    if (cut < value.size()) shown += "\xE2\x80\xA6";  // …
    return shown;
}

// A value a message quotes: 'value', shown as above.
inline std::string Quoted(std::string_view value) { return "'" + Shown(value) + "'"; }

}  // namespace tc
