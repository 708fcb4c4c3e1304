// The operand index against a look at every place: for random forms,
// values and files, the places it keeps for a value are where the value
// lies in that form (width, order, alignment, the byte before), rising, the
// first of them up to the limits, and it counts them all.
//
// Input: a byte of how many forms (1 to 4) and the limits; two bytes a
// form (width, order, alignment, whether a byte before is asked for; that
// byte); a byte of how many values (1 to 16), one byte each naming a place
// whose value is asked (or that value changed); then the file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "rom/scan/operand_index.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

uint32_t ValueAt(std::span<const uint8_t> b, uint64_t at, const tc::OperandForm& f) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < f.bytes; ++i) v = v << 8 | b[at + (f.bigEndian ? i : f.bytes - 1 - i)];
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    const uint8_t head = next();
    const size_t formCount = 1 + head % 4;
    tc::OperandLimits limits;
    limits.perValue = (head >> 2) % 8 == 0 ? UINT32_MAX : (head >> 2) % 8;
    const bool capped = head >> 5 != 0;
    limits.places = capped ? static_cast<uint64_t>(head >> 5) * 3 : UINT64_MAX;

    tc::OperandIndex index;
    std::vector<tc::OperandForm> forms;
    for (size_t f = 0; f < formCount; ++f) {
        const uint8_t shape = next(), before = next();
        tc::OperandForm form;
        form.bytes = static_cast<uint8_t>(2 + shape % 3);
        form.bigEndian = shape >> 2 & 1;
        form.align = static_cast<uint8_t>(1u << (shape >> 3) % 3);
        if (shape >> 5 & 1) form.Allow(before).Allow(before ^ 0x80);
        forms.push_back(form);
        Check(index.AddForm(form) == f);
    }
    const size_t valueCount = 1 + next() % 16;
    std::vector<uint8_t> picks;
    for (size_t k = 0; k < valueCount; ++k) picks.push_back(next());
    const std::span<const uint8_t> file(data + std::min(at, size), size - std::min(at, size));

    std::vector<std::pair<uint8_t, uint32_t>> asked;
    for (size_t k = 0; k < picks.size(); ++k) {
        const uint8_t f = static_cast<uint8_t>(picks[k] % formCount);
        const tc::OperandForm& form = forms[f];
        uint32_t value = picks[k] * 0x01010101u;
        if (file.size() >= form.bytes) {
            const uint64_t place = (uint64_t{picks[k]} * 37 + k) % (file.size() - form.bytes + 1);
            value = ValueAt(file, place, form) ^ (picks[k] & 0x80 ? 1 : 0);
        }
        if (form.bytes < 4) value &= (1u << 8 * form.bytes) - 1;
        asked.push_back({f, value});
        index.Ask(f, value);
    }
    Check(index.Build(file, limits));

    uint64_t kept = 0;
    std::vector<std::pair<uint8_t, uint32_t>> counted;
    for (const auto& [f, value] : asked) {
        const tc::OperandForm& form = forms[f];
        std::vector<uint32_t> places;
        for (uint64_t p = 0; p + form.bytes <= file.size(); p += form.align) {
            if (form.Filtered() && (p == 0 || !form.Allows(file[p - 1]))) continue;
            if (ValueAt(file, p, form) == value) places.push_back(static_cast<uint32_t>(p));
        }
        const auto where = index.Where(f, value);
        Check(index.Seen(f, value) == places.size());
        Check(where.size() <= limits.perValue && where.size() <= places.size());
        Check(index.Complete(f, value) == (where.size() == places.size()));
        if (!capped) {
            const size_t n = std::min<size_t>(places.size(), limits.perValue);
            Check(std::equal(where.begin(), where.end(), places.begin(), places.begin() + n) && where.size() == n);
        } else {
            for (size_t i = 0; i < where.size(); ++i) {
                Check(std::binary_search(places.begin(), places.end(), where[i]));
                Check(i == 0 || where[i - 1] < where[i]);
            }
        }
        if (std::find(counted.begin(), counted.end(), std::pair{f, value}) == counted.end()) {
            counted.push_back({f, value});
            kept += where.size();
        }
    }
    Check(kept <= limits.places);
    return 0;
}
