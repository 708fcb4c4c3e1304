/*
 * Finds, in one pass over a byte buffer, every offset where each asked-for value is written as an
 * operand. Ask gathers values per form. Build sorts and dedups them and gives each a global slot,
 * with each form's slots laid end to end from firstSlot. It then builds each form's lookup and
 * scans the buffer, testing each offset only against the forms whose preceding-byte filter and
 * alignment admit it. Hits are counted in seen_, kept up to the limits in found_, and finally
 * grouped by slot into first_ and places_, which Slot, Where and Seen read.
 */
#include "rom/scan/operand_index.h"

#include <algorithm>
#include <bit>

namespace tc {

namespace {

// A 16-bit form with more values than this looks them up in a table of
// all 65,536.
constexpr size_t kDirectFrom = 1024;
// Between two calls of the caller's done, a stretch of the file.
constexpr uint64_t kStretch = uint64_t{1} << 20;

// Multiplicative hashes whose top bits are used: callers shift right by 32 minus log2 of the table
// size, so a 4096-bit table takes the top 12 bits; the two multipliers differ, so the filter bit
// and the probe start come from different products.
inline uint32_t MaybeHash(uint32_t v) { return v * 0x9E3779B1u; }
inline uint32_t SlotHash(uint32_t v) { return v * 0x85EBCA6Bu; }

// Bytes and order are template arguments so each of the six reads is its own unrolled loop; bytes
// 12 34 read as 0x3412 little-endian and 0x1234 big-endian.
template <uint32_t Bytes, bool Big>
inline uint32_t ReadValue(const uint8_t* p) {
    if constexpr (Big) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < Bytes; ++i) v = v << 8 | p[i];
        return v;
    } else {
        uint32_t v = 0;
        for (uint32_t i = Bytes; i-- > 0;) v = v << 8 | p[i];
        return v;
    }
}

}  // namespace

OperandIndex::FormId OperandIndex::AddForm(const OperandForm& form) {
    PerForm f;
    f.form = form;
    forms_.push_back(std::move(f));
    return static_cast<FormId>(forms_.size() - 1);
}

// The value is masked to the form's width, so a 3-byte form asked 0x12345678 stores 0x345678, the
// same number Look reads from the file; duplicates stay until Build removes them.
void OperandIndex::Ask(FormId form, uint32_t value) {
    if (form >= forms_.size() || built_) return;
    const uint32_t bytes = forms_[form].form.bytes;
    if (bytes < 4) value &= (uint32_t{1} << (8 * bytes)) - 1;
    forms_[form].values.push_back(value);
}

size_t OperandIndex::Values() const {
    size_t n = 0;
    for (const PerForm& f : forms_) n += f.values.size();
    return n;
}

// Counted from capacities: 4 bytes per uint32 element, 8 per bitmap word, and 8 per found_ entry
// of two uint32s; tops lies inside sizeof f.
size_t OperandIndex::MemoryBytes() const {
    size_t n = sizeof *this;
    for (const PerForm& f : forms_)
        n += sizeof f + 4 * (f.values.capacity() + f.direct.capacity() + f.keys.capacity() +
                             f.slots.capacity()) +
             8 * f.maybe.capacity();
    n += 4 * (seen_.capacity() + kept_.capacity() + first_.capacity() + places_.capacity()) +
         8 * found_.capacity();
    return n;
}

// Every hit is counted, but a place is kept only while this value has fewer than perValue kept and
// found_ is below the overall limit, so a value whose count exceeds its kept places reads as
// incomplete.
void OperandIndex::Keep(uint32_t slot, uint32_t at, const OperandLimits& limits) {
    ++seen_[slot];
    if (kept_[slot] >= limits.perValue || found_.size() >= limits.places) return;
    ++kept_[slot];
    found_.push_back({slot, at});
}

// Gives slot + 1, or 0 for no match. On the hash path the probe always ends on an empty cell,
// because the table has at least twice as many cells as values.
inline uint32_t OperandIndex::Lookup(const PerForm& f, uint32_t v) const {
    const uint64_t* maybe = f.maybe.data();
    if (!f.direct.empty()) {
        if (!(maybe[v >> 6] >> (v & 63) & 1)) return 0;
        return f.direct[v];
    }
    // The value's top byte first: one look that most places fail.
    const uint32_t top = v >> (8 * f.form.bytes - 8);
    if (!(f.tops[top >> 6] >> (top & 63) & 1)) return 0;
    const uint32_t h = MaybeHash(v) >> f.maybeShift;
    if (!(maybe[h >> 6] >> (h & 63) & 1)) return 0;
    const uint32_t mask = static_cast<uint32_t>(f.keys.size() - 1);
    for (uint32_t i = SlotHash(v) >> f.hashShift; f.slots[i] != 0; i = (i + 1) & mask)
        if (f.keys[i] == v) return f.slots[i];
    return 0;
}

// The filtered, aligned walk does not bound-check, so a place whose operand would run past the
// buffer's end is dropped here.
inline void OperandIndex::Look(const PerForm& f, const uint8_t* bytes, uint64_t size, uint64_t p,
                        const OperandLimits& limits) {
    if (p + f.form.bytes > size) return;
    const uint8_t* at = bytes + p;
    uint32_t v;
    // The key is bytes times 2 plus 1 for big-endian: a 2-byte little-endian form is 4, a 3-byte
    // big-endian one is 7, and a 4-byte big-endian one falls to default.
    switch (f.form.bytes * 2 + (f.form.bigEndian ? 1 : 0)) {
        case 4: v = ReadValue<2, false>(at); break;
        case 5: v = ReadValue<2, true>(at); break;
        case 6: v = ReadValue<3, false>(at); break;
        case 7: v = ReadValue<3, true>(at); break;
        case 8: v = ReadValue<4, false>(at); break;
        default: v = ReadValue<4, true>(at); break;
    }
    // Lookup returns slot + 1 so that 0 can mean no match, hence the subtraction.
    if (const uint32_t slot = Lookup(f, v)) Keep(slot - 1, static_cast<uint32_t>(p), limits);
}

bool OperandIndex::Build(std::span<const uint8_t> bytes, const OperandLimits& limits,
                         const std::function<void(uint64_t, uint64_t)>& done) {
    // Build runs at most once; built_ is set before the checks, so a later call, or an Ask after a
    // rejected Build, does nothing.
    if (built_) return false;
    built_ = true;
    for (const PerForm& f : forms_) {
        const auto& form = f.form;
        if (form.bytes < 2 || form.bytes > 4 || !(form.align == 1 || form.align == 2 || form.align == 4))
            return false;
    }
    if (forms_.size() > kMostForms || bytes.size() > kMostBytes) return false;

    // The lookups.
    uint32_t slots = 0;
    // Sorted and unique so that Slot can binary-search. Forms of 3 and 5 distinct values get slots
    // 0–2 and 3–7.
    for (PerForm& f : forms_) {
        std::sort(f.values.begin(), f.values.end());
        f.values.erase(std::unique(f.values.begin(), f.values.end()), f.values.end());
        f.values.shrink_to_fit();
        f.firstSlot = slots;
        slots += static_cast<uint32_t>(f.values.size());
        if (f.values.empty()) continue;
        // Many 16-bit values: a table of every value, 256 KB.
        if (f.form.bytes == 2 && f.values.size() > kDirectFrom) {
            f.maybe.assign(0x10000 / 64, 0);
            f.direct.assign(0x10000, 0);
            for (size_t i = 0; i < f.values.size(); ++i) {
                const uint32_t v = f.values[i];
                f.maybe[v >> 6] |= uint64_t{1} << (v & 63);
                f.direct[v] = f.firstSlot + static_cast<uint32_t>(i) + 1;
            }
            continue;
        }
        // A bitmap of sixteen bits a value keeps most places a value does
        // not match out of the hash.
        const uint32_t maybeBits = std::clamp<uint32_t>(
            std::bit_ceil(static_cast<uint32_t>(std::min<size_t>(f.values.size(), 1u << 26) * 16)),
            1u << 12, 1u << 26);
        // 16 bits per value, rounded up to a power of two and clamped to 4096..2^26. For 300
        // values, 4800 rounds to 8192, so maybeShift is 19 and the hash's top 13 bits pick the
        // bit.
        f.maybeShift = 32 - static_cast<uint32_t>(std::countr_zero(maybeBits));
        f.maybe.assign(maybeBits / 64, 0);
        // tops marks each value's top byte, so Lookup rejects a read whose top byte no value has
        // with one test.
        for (uint32_t v : f.values) {
            const uint32_t top = v >> (8 * f.form.bytes - 8);
            f.tops[top >> 6] |= uint64_t{1} << (top & 63);
        }
        // A power of two, at least 16 and at least twice the value count, so masking wraps probes.
        // For 300 values, 600 rounds to 1024 cells and hashShift is 22.
        const uint32_t capacity =
            std::bit_ceil(std::max<uint32_t>(16, static_cast<uint32_t>(f.values.size()) * 2));
        f.hashShift = 32 - static_cast<uint32_t>(std::countr_zero(capacity));
        f.keys.assign(capacity, 0);
        f.slots.assign(capacity, 0);
        for (size_t i = 0; i < f.values.size(); ++i) {
            const uint32_t v = f.values[i];
            const uint32_t h = MaybeHash(v) >> f.maybeShift;
            f.maybe[h >> 6] |= uint64_t{1} << (h & 63);
            uint32_t at = SlotHash(v) >> f.hashShift;
            while (f.slots[at] != 0) at = (at + 1) & (capacity - 1);
            f.keys[at] = v;
            f.slots[at] = f.firstSlot + static_cast<uint32_t>(i) + 1;
        }
    }

    // The pass: at each place, one look at the byte before says which
    // forms may start there.
    uint8_t after[256] = {}, aligned[4] = {}, unfiltered = 0;
    // Each form has one bit (at most 8 forms fit a uint8_t). after[b] holds the forms that may
    // start just after byte b, aligned[r] those admitted at an offset congruent to r mod 4, and
    // unfiltered those allowed at offset 0. A form with no values gets no bit and is never looked
    // at.
    for (size_t i = 0; i < forms_.size(); ++i) {
        const PerForm& f = forms_[i];
        if (f.values.empty()) continue;
        const uint8_t bit = static_cast<uint8_t>(1u << i);
        for (uint32_t b = 0; b < 256; ++b)
            if (!f.form.Filtered() || f.form.Allows(static_cast<uint8_t>(b))) after[b] |= bit;
        // Alignment is taken from the buffer's start: align 2 admits r 0 and 2, and align 4 admits
        // only 0.
        for (uint32_t r = 0; r < 4; ++r)
            if (r % f.form.align == 0) aligned[r] |= bit;
        if (!f.form.Filtered()) unfiltered |= bit;
    }
    seen_.assign(slots, 0);
    kept_.assign(slots, 0);
    found_.clear();
    const uint8_t* data = bytes.data();
    const uint64_t size = bytes.size();
    // The first place has no byte before it.
    for (uint32_t m = unfiltered; m; m &= m - 1)
        Look(forms_[std::countr_zero(m)], data, size, 0, limits);
    // Offset 0 has no byte before it, so only unfiltered forms were tried there. From offset 1 the
    // walk goes in 1 MiB stretches; the first report is (0, 1048576), and each report stops one
    // byte short of its stretch because the next stretch still reads the byte before its first
    // offset.
    for (uint64_t from = 1; from < size; from += kStretch) {
        const uint64_t to = std::min(size, from + kStretch);
        for (uint64_t p = from; p < to; ++p) {
            // m &= m - 1 clears the lowest bit and countr_zero names the form, so each admitted
            // form is looked at once.
            uint32_t m = after[data[p - 1]] & aligned[p & 3];
            for (; m; m &= m - 1) Look(forms_[std::countr_zero(m)], data, size, p, limits);
        }
        if (done) done(from - 1, to - from);
    }

    // Each value's places together, in the order found: rising.
    first_.assign(slots + 1, 0);
    // A prefix sum of kept counts: kept 2, 0, 3 gives first_ 0, 2, 2, 5.
    for (uint32_t s = 0; s < slots; ++s) first_[s + 1] = first_[s] + kept_[s];
    places_.resize(found_.size());
    // next is a per-slot write cursor. found_ was filled in rising offset order, so each slot's
    // places stay rising.
    std::vector<uint32_t> next(first_.begin(), first_.end() - 1);
    for (const auto& [slot, at] : found_) places_[next[slot]++] = at;
    // The build-only buffers are released; seen_, first_ and places_ remain for queries.
    found_ = {};
    kept_ = {};
    return true;
}

// Binary search in the form's sorted values, with the same masking as Ask. Gives -1 before a
// successful Build, for an unknown form, or for a value never asked.
int64_t OperandIndex::Slot(FormId form, uint32_t value) const {
    if (!built_ || form >= forms_.size() || first_.empty()) return -1;
    const PerForm& f = forms_[form];
    if (f.form.bytes < 4) value &= (uint32_t{1} << (8 * f.form.bytes)) - 1;
    const auto it = std::lower_bound(f.values.begin(), f.values.end(), value);
    if (it == f.values.end() || *it != value) return -1;
    return f.firstSlot + (it - f.values.begin());
}

std::span<const uint32_t> OperandIndex::Where(FormId form, uint32_t value) const {
    const int64_t s = Slot(form, value);
    if (s < 0) return {};
    return {places_.data() + first_[s], first_[s + 1] - first_[s]};
}

uint64_t OperandIndex::Seen(FormId form, uint32_t value) const {
    const int64_t s = Slot(form, value);
    return s < 0 ? 0 : seen_[s];
}

}  // namespace tc
