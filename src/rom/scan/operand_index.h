#pragma once
// Where values lie in a game file as instruction operands. The values are
// asked for together, each in a form (width, byte order, alignment, and
// the bytes an instruction may have just before it); one pass over the
// file then finds every place where each lies. Memory grows with the
// values asked for and the places kept, never with the file: a value more
// common than the limits allow is counted in full and kept in part, and
// says so.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace tc {

// How a value is written where an instruction names it.
struct OperandForm {
    uint8_t bytes = 2;       // 2, 3 or 4
    bool bigEndian = false;
    uint8_t align = 1;       // the operand's offset is a multiple of this: 1, 2 or 4
    // The byte just before the operand must be one of these (none allowed:
    // any byte, and the file's first position too).
    std::array<uint64_t, 4> before{};

    OperandForm& Allow(uint8_t b) {
        before[b >> 6] |= uint64_t{1} << (b & 63);
        return *this;
    }
    bool Filtered() const { return (before[0] | before[1] | before[2] | before[3]) != 0; }
    bool Allows(uint8_t b) const { return before[b >> 6] >> (b & 63) & 1; }
};

struct OperandLimits {
    uint32_t perValue = 1024;         // places kept for one value
    uint64_t places = uint64_t{1} << 20;  // places kept in all
};

class OperandIndex {
public:
    using FormId = uint8_t;
    static constexpr size_t kMostForms = 8;
    // The file's size at most: places are kept in 32 bits.
    static constexpr uint64_t kMostBytes = 0xFFFFFFFFu;

    // Before any value is asked for; at most kMostForms.
    FormId AddForm(const OperandForm& form);
    // Values are taken in the form's width (its low bytes), here and below.
    void Ask(FormId form, uint32_t value);

    // The one pass. False, with nothing found, for a file larger than
    // kMostBytes or a form that is not 2 to 4 bytes aligned on 1, 2 or 4.
    // done, if given, hears of each stretch of the bytes (offset, count)
    // that the pass is through with, so that a mapped file can give its
    // pages back.
    bool Build(std::span<const uint8_t> bytes, const OperandLimits& limits = {},
               const std::function<void(uint64_t, uint64_t)>& done = {});

    // The places of the value's first byte, rising; empty for a value not
    // asked for.
    std::span<const uint32_t> Where(FormId form, uint32_t value) const;
    // Every place, kept or not.
    uint64_t Seen(FormId form, uint32_t value) const;
    bool Complete(FormId form, uint32_t value) const {
        return Seen(form, value) == Where(form, value).size();
    }

    size_t Forms() const { return forms_.size(); }
    const OperandForm& Form(FormId form) const { return forms_[form].form; }
    // Values asked for, each counted once.
    size_t Values() const;
    // What the index holds, in bytes.
    size_t MemoryBytes() const;

private:
    struct PerForm {
        OperandForm form;
        std::vector<uint32_t> values;  // asked; sorted and unique once built
        uint32_t firstSlot = 0;
        // The lookup: many 16-bit values straight through a table, others
        // through an open-addressed hash; a bitmap before either.
        std::vector<uint64_t> maybe;
        uint32_t maybeShift = 0;
        std::array<uint64_t, 4> tops{};      // the top bytes of wide values
        std::vector<uint32_t> direct;        // value -> slot + 1, 16-bit forms
        std::vector<uint32_t> keys, slots;   // slot + 1, 0 for empty
        uint32_t hashShift = 0;
    };
    int64_t Slot(FormId form, uint32_t value) const;
    uint32_t Lookup(const PerForm& f, uint32_t value) const;  // slot + 1, or 0
    void Look(const PerForm& f, const uint8_t* bytes, uint64_t size, uint64_t at,
              const OperandLimits& limits);
    void Keep(uint32_t slot, uint32_t at, const OperandLimits& limits);

    std::vector<PerForm> forms_;
    bool built_ = false;
    std::vector<uint32_t> seen_;   // per slot
    std::vector<uint32_t> kept_;   // per slot, while building
    std::vector<std::array<uint32_t, 2>> found_;  // slot, place; while building
    std::vector<uint32_t> first_;  // per slot + 1: where its places start in places_
    std::vector<uint32_t> places_;
};

}  // namespace tc
