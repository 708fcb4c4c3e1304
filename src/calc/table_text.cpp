/*
 * Fills a TableText: up to 15 bytes are stored inline with their length in the tag byte. Longer
 * text goes to a new heap buffer whose pointer and 32-bit size are written into the bytes, with
 * the tag set to the heap mark.
 */
#include "calc/table_text.h"

#include <limits>
#include <stdexcept>

namespace tc {

void TableText::Set(std::string_view text) {
    const size_t n = text.size();
    if (n <= kInline) {
        if (n > 0) std::memcpy(bytes_, text.data(), n);
        bytes_[kTag] = static_cast<char>(n);
        return;
    }
    if (n > std::numeric_limits<uint32_t>::max()) throw std::length_error("table text too long");
    char* p = new char[n];
    std::memcpy(p, text.data(), n);
    const uint32_t size = static_cast<uint32_t>(n);
    std::memcpy(bytes_, &p, sizeof p);
    std::memcpy(bytes_ + sizeof p, &size, sizeof size);
    bytes_[kTag] = static_cast<char>(kHeap);
}

}  // namespace tc
