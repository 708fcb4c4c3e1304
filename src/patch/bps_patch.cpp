/*
 * Makes and applies BPS patches. MakeBps asks ChangedRuns for the stretches where target differs
 * from source and indexes the source positions inside those stretches and inside the caller's
 * hints. A Writer then emits a SourceRead for each unchanged gap, and SourceCopy, TargetCopy or
 * TargetRead actions inside each change, all behind the header numbers and ahead of three CRC32s.
 * ApplyBps checks the magic, the patch's own CRC, the sizes and the source CRC before it allocates
 * the target. It then runs the actions with bounds checks on every offset and length, and compares
 * the result with the target CRC.
 */
#include "patch/bps_patch.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "patch/byte_diff.h"
#include "text/numbers.h"

namespace tc {

namespace {

// The two low bits of every action number, as Do packs them; the rest of the number is the length
// minus one.
enum Action : uint64_t { kSourceRead = 0, kTargetRead = 1, kSourceCopy = 2, kTargetCopy = 3 };

// Shortest runs and copies worth an action of their own: a copy costs its
// action, its offset and the action that resumes after it.
constexpr uint64_t kMinRun = 8;
constexpr uint64_t kMinCopy = 10;
constexpr uint64_t kMinContinued = 4;  // where the last copy left off: a short offset
// Key reads this many bytes, so the index skips positions closer than kKey to the source's end,
// and FindCopy looks up only when kKey target bytes remain in the change.
constexpr size_t kKey = 8;             // bytes hashed to find a copy
// Caps how many source positions are indexed: larger regions are sampled with a step instead.
constexpr uint64_t kMostIndexed = uint64_t{1} << 20;

// Unaligned load through memcpy; the multiply spreads the bytes into the high bits, which the
// shift keeps for the caller to mask down to the slot count (at most 2^21 slots, within the 44
// bits left).
uint64_t Key(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return (v * 0x9E3779B97F4A7C15ull) >> 20;
}

// Positions of the source by the bytes that start there, one per slot,
// the later winning: enough to find where a changed run came from.
class SourceIndex {
public:
    // Example: regions totalling 3000 bytes give step 1 and 8192 slots (the first power of two
    // from 1024 not below 6000); 3,000,000 bytes give step 3 and 2^21 slots.
    SourceIndex(std::span<const uint8_t> source, const std::vector<ByteRun>& regions) : s_(source) {
        uint64_t total = 0;
        for (const ByteRun& r : regions) total += r.bytes;
        if (total == 0 || source.size() < kKey) return;
        const uint64_t step = std::max<uint64_t>(1, (total + kMostIndexed - 1) / kMostIndexed);
        size_t slots = 1024;
        while (slots < 2 * std::min(total, kMostIndexed)) slots *= 2;
        slots_.assign(slots, 0);
        for (const ByteRun& r : regions) {
            // Clipped so each hashed position has kKey source bytes after it; a region starting
            // past that point adds nothing.
            const uint64_t end = std::min<uint64_t>(r.offset + r.bytes, source.size() - kKey + 1);
            for (uint64_t p = r.offset; p < end; p += step)
                slots_[Key(source.data() + p) & (slots - 1)] = p + 1;
        }
    }
    // A source position that may start the bytes at p (kKey of them), or -1.
    int64_t Find(const uint8_t* p) const {
        // Slots are shared by any keys that collide, so the position returned may not match at
        // all: callers confirm with MatchLength.
        if (slots_.empty()) return -1;
        const uint64_t at = slots_[Key(p) & (slots_.size() - 1)];
        return at == 0 ? -1 : static_cast<int64_t>(at - 1);
    }

private:
    std::span<const uint8_t> s_;
    std::vector<uint64_t> slots_;  // position + 1; 0 for none
};

// Encodes actions into out while tracking how much of the target is made and the two
// relative-offset bases. These carry over from one Change to the next, so changes must be passed
// in target order with SourceRead covering each gap.
class Writer {
public:
    Writer(std::span<const uint8_t> source, std::span<const uint8_t> target, const SourceIndex& index)
        : s_(source), t_(target), index_(index) {}

    std::vector<uint8_t> out;

    // BPS numbers: seven bits per byte, low first, high bit on the last, and one subtracted after
    // each non-final byte so no value has two encodings. Example: 128 goes out as 0x00 0x80.
    void Number(uint64_t n) {
        for (;;) {
            const uint8_t x = n & 0x7F;
            n >>= 7;
            if (n == 0) {
                out.push_back(0x80 | x);
                return;
            }
            out.push_back(x);
            --n;
        }
    }
    // length must be at least 1, since length - 1 is what is stored.
    void Do(Action a, uint64_t length) { Number((length - 1) << 2 | a); }
    // Magnitude shifted left once, with the low bit set when the offset moves backwards.
    void Relative(uint64_t to, uint64_t from) {
        const bool back = to < from;
        Number((back ? from - to : to - from) << 1 | (back ? 1 : 0));
    }

    void SourceRead(uint64_t length) {
        Do(kSourceRead, length);
        written_ += length;
    }

    // The changed bytes [from, to): written_ == from.
    void Change(uint64_t from, uint64_t to) {
        // plain is the first changed byte not yet written; bytes from plain to at wait to go out
        // as one TargetRead unless a copy or run claims them.
        uint64_t plain = from, at = from;
        auto flush = [&](uint64_t upTo) {
            if (upTo > plain) {
                Do(kTargetRead, upTo - plain);
                out.insert(out.end(), t_.begin() + static_cast<ptrdiff_t>(plain),
                           t_.begin() + static_cast<ptrdiff_t>(upTo));
                written_ = upTo;
            }
        };
        while (at < to) {
            uint64_t run = 1;
            while (at + run < to && t_[at + run] == t_[at]) ++run;
            int64_t src = -1;
            const uint64_t copied = FindCopy(at, to, src);
            // A source copy wins over a repeat run only when it covers at least as many bytes.
            if (copied > 0 && copied >= run) {
                // The match may have begun among the plain bytes before.
                uint64_t start = at, length = copied;
                auto s = static_cast<uint64_t>(src);
                // Walks back while the source byte before the match equals the pending plain byte
                // before it, so fewer bytes are sent literally.
                while (start > plain && s > 0 && s_[s - 1] == t_[start - 1]) {
                    --start;
                    --s;
                    ++length;
                }
                flush(start);
                Do(kSourceCopy, length);
                Relative(s, sourceAt_);
                sourceAt_ = s + length;
                written_ = start + length;
                lastSource_ = sourceAt_;
                lastTarget_ = written_;
                at = plain = written_;
            } else if (run >= kMinRun) {
                // The byte before, once written, repeats itself.
                // (Everything before at is written once the plain bytes are.)
                uint64_t first = at;
                // Example: t = "xAAAAAAAAAA" with at = 1 and run = 10: t[0] differs, so first = 2,
                // the TargetRead carries 'x' and one 'A', and a TargetCopy of 9 from offset 1
                // rebuilds the rest, each byte copying the one just made.
                if (at == 0 || t_[at - 1] != t_[at]) ++first;  // the first goes out plainly
                flush(first);
                const uint64_t length = at + run - first;
                if (length > 0) {
                    Do(kTargetCopy, length);
                    Relative(first - 1, targetAt_);
                    targetAt_ = first - 1 + length;
                    written_ = first + length;
                }
                at = plain = at + run;
            } else {
                // A short run with no worthwhile copy stays among the plain bytes.
                at += run;
            }
        }
        flush(to);
    }

private:
    uint64_t MatchLength(uint64_t src, uint64_t at, uint64_t to) const {
        uint64_t n = 0;
        while (at + n < to && src + n < s_.size() && s_[src + n] == t_[at + n]) ++n;
        return n;
    }
    // The longest copy from the source for the bytes from at, 0 when none
    // pays for itself.
    uint64_t FindCopy(uint64_t at, uint64_t to, int64_t& src) const {
        uint64_t best = 0;
        // First tries the source position that keeps the last copy's alignment; its offset encodes
        // small, so 4 matching bytes are enough.
        if (lastTarget_ <= at && lastSource_ + (at - lastTarget_) < s_.size()) {
            const uint64_t c = lastSource_ + (at - lastTarget_);
            const uint64_t n = MatchLength(c, at, to);
            if (n >= kMinContinued) {
                best = n;
                src = static_cast<int64_t>(c);
            }
        }
        // A hashed candidate must match at least kMinCopy bytes and beat the continued one;
        // MatchLength stops at to, so copies never leave the change.
        if (to - at >= kKey) {
            const int64_t h = index_.Find(t_.data() + at);
            if (h >= 0) {
                const uint64_t n = MatchLength(static_cast<uint64_t>(h), at, to);
                if (n >= kMinCopy && n > best) {
                    best = n;
                    src = h;
                }
            }
        }
        return best;
    }

    std::span<const uint8_t> s_, t_;
    const SourceIndex& index_;
    uint64_t written_ = 0;
    uint64_t sourceAt_ = 0, targetAt_ = 0;  // where the next relative offsets start
    uint64_t lastSource_ = 0, lastTarget_ = 0;
};

// BPS stores its three CRCs as little-endian 32-bit words; Le32 reads them back.
void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

uint32_t Crc32(std::span<const uint8_t> bytes) {
    uLong crc = crc32(0, nullptr, 0);
    const uint8_t* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        // zlib's crc32 takes a uInt length, so the bytes are fed in pieces of at most 2^30.
        const uInt piece = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
        crc = crc32(crc, p, piece);
        p += piece;
        left -= piece;
    }
    return static_cast<uint32_t>(crc);
}

std::vector<uint8_t> MakeBps(std::span<const uint8_t> source, std::span<const uint8_t> target,
                             const std::vector<ByteRun>& hints) {
    // A SourceRead between two changes costs a byte, and so does the
    // TargetRead after it: one unchanged byte is cheaper carried along.
    const std::vector<ByteRun> changes = ChangedRuns(source, target, 1);
    // Indexed regions are the hints plus the changed runs, each clipped to the source; entries
    // starting past its end are dropped.
    std::vector<ByteRun> regions;
    for (const ByteRun& r : hints)
        if (r.offset < source.size())
            regions.push_back({r.offset, std::min<uint64_t>(r.bytes, source.size() - r.offset)});
    for (const ByteRun& r : changes)
        if (r.offset < source.size())
            regions.push_back({r.offset, std::min<uint64_t>(r.bytes, source.size() - r.offset)});
    const SourceIndex index(source, regions);

    Writer w(source, target, index);
    w.out = {'B', 'P', 'S', '1'};
    w.Number(source.size());
    w.Number(target.size());
    // No metadata is written.
    w.Number(0);
    uint64_t at = 0;
    for (const ByteRun& r : changes) {
        // A SourceRead copies source bytes at the very offsets being written, which is how the
        // unchanged gaps between changes are kept.
        if (r.offset > at) w.SourceRead(r.offset - at);
        w.Change(r.offset, r.offset + r.bytes);
        at = r.offset + r.bytes;
    }
    if (at < target.size()) w.SourceRead(target.size() - at);
    // The last CRC covers every byte before it, the other two CRCs included.
    PutLe32(w.out, Crc32(source));
    PutLe32(w.out, Crc32(target));
    PutLe32(w.out, Crc32(w.out));
    return std::move(w.out);
}

bool ApplyBps(std::span<const uint8_t> source, std::span<const uint8_t> patch,
              std::vector<uint8_t>& target, std::string& why, uint64_t maxTarget) {
    target.clear();
    auto fail = [&](const std::string& reason) {
        target.clear();
        target.shrink_to_fit();
        why = reason;
        return false;
    };
    const size_t n = patch.size();
    if (n < 4 || std::memcmp(patch.data(), "BPS1", 4) != 0)
        return fail("not a BPS patch: it does not start with BPS1");
    // Smallest possible patch: the magic, three one-byte numbers and three CRCs.
    if (n < 4 + 3 + 12) return fail("the patch is cut short: " + std::to_string(n) + " bytes");
    const uint32_t patchCrc = Le32(patch.data() + n - 4);
    if (Crc32(patch.first(n - 4)) != patchCrc)
        return fail("the patch is damaged: its CRC32 is " + HexForPeople(Crc32(patch.first(n - 4))) +
                    ", not " + HexForPeople(patchCrc) + " as it says");
    const size_t end = n - 12;  // where the actions end
    size_t at = 4;
    bool overflow = false;
    // Decodes Number's format. Example: 0x00 0x80 gives data 128 after the first byte and adds
    // nothing on the last. It never reads into the 12-byte CRC trailer, and overflow tells
    // badNumber whether a value was too large or the actions ran out.
    auto number = [&](uint64_t& value) {
        uint64_t data = 0, shift = 1;
        for (;;) {
            if (at >= end) return false;
            const uint8_t x = patch[at++];
            uint64_t add;
            if (__builtin_mul_overflow(uint64_t{x & 0x7Fu}, shift, &add) ||
                __builtin_add_overflow(data, add, &data)) {
                overflow = true;
                return false;
            }
            if (x & 0x80) break;
            // Keeps shift << 7 within 64 bits.
            if (shift > (uint64_t{1} << 56) || __builtin_add_overflow(data, shift << 7, &data)) {
                overflow = true;
                return false;
            }
            shift <<= 7;
        }
        value = data;
        return true;
    };
    auto badNumber = [&](const char* what) {
        return fail(overflow ? std::string("the patch's ") + what + " is too large"
                             : std::string("the patch is cut short in its ") + what);
    };
    uint64_t sourceSize, targetSize, metadataSize;
    if (!number(sourceSize)) return badNumber("source size");
    if (!number(targetSize)) return badNumber("target size");
    if (!number(metadataSize)) return badNumber("metadata size");
    if (sourceSize != source.size())
        return fail("the patch is for a file of " + std::to_string(sourceSize) + " bytes; this one has " +
                    std::to_string(source.size()));
    const uint32_t sourceCrc = Le32(patch.data() + n - 12), targetCrc = Le32(patch.data() + n - 8);
    const uint32_t actualCrc = Crc32(source);
    if (actualCrc != sourceCrc)
        return fail("the patch is for a file whose CRC32 is " + HexForPeople(sourceCrc) +
                    "; this one's is " + HexForPeople(actualCrc));
    // Checked before target.resize, so a patch cannot make this allocate more than maxTarget
    // bytes.
    if (targetSize > maxTarget)
        return fail("the patched file would have " + std::to_string(targetSize) + " bytes; at most " +
                    std::to_string(maxTarget) + " are made");
    // Compared against the room left rather than summed, so a huge metadata size cannot wrap at.
    if (metadataSize > end - at) return fail("the patch is cut short in its metadata");
    at += metadataSize;

    target.resize(targetSize);
    uint8_t* t = target.data();
    uint64_t written = 0, sourceAt = 0, targetAt = 0;
    auto relative = [&](uint64_t& base, uint64_t limit, const char* what) {
        uint64_t d;
        if (!number(d)) return badNumber(what);
        const uint64_t step = d >> 1;
        if (d & 1) {
            if (step > base) return fail(std::string("a ") + what + " points before the start");
            base -= step;
        } else {
            // Written as step > limit - base to avoid wrapping; base never exceeds limit, since
            // every copy's length is checked against its end.
            if (step > limit - base) return fail(std::string("a ") + what + " points past the end");
            base += step;
        }
        return true;
    };
    while (at < end) {
        const size_t action = at;
        uint64_t data;
        if (!number(data)) return badNumber("actions");
        const uint64_t length = (data >> 2) + 1;
        const auto mode = static_cast<Action>(data & 3);
        // written never exceeds targetSize, so this subtraction cannot wrap and later sums of
        // written and length stay in range.
        if (length > targetSize - written)
            return fail("the action at patch byte " + HexForPeople(action) + " runs past the end of the " +
                        std::to_string(targetSize) + "-byte patched file");
        switch (mode) {
            case kSourceRead:
                // SourceRead takes the source bytes at the same offset as the target bytes, so the
                // target may only use it within the source's length.
                if (written + length > source.size())
                    return fail("the SourceRead at patch byte " + HexForPeople(action) +
                                " runs past the end of the file");
                std::memcpy(t + written, source.data() + written, length);
                break;
            case kTargetRead:
                if (length > end - at)
                    return fail("the TargetRead at patch byte " + HexForPeople(action) + " is cut short");
                std::memcpy(t + written, patch.data() + at, length);
                at += length;
                break;
            case kSourceCopy:
                if (!relative(sourceAt, source.size(), "SourceCopy offset")) return false;
                if (length > source.size() - sourceAt)
                    return fail("the SourceCopy at patch byte " + HexForPeople(action) +
                                " runs past the end of the file");
                std::memcpy(t + written, source.data() + sourceAt, length);
                sourceAt += length;
                break;
            case kTargetCopy:
                if (!relative(targetAt, targetSize, "TargetCopy offset")) return false;
                // The copy must start at a byte already made. Example: written 5, targetAt 4,
                // length 3 fills bytes 5 to 7 with byte 4, one at a time.
                if (targetAt >= written)
                    return fail("the TargetCopy at patch byte " + HexForPeople(action) +
                                " copies bytes not yet made");
                // Byte by byte: a copy that overlaps what it makes repeats it.
                for (uint64_t i = 0; i < length; ++i) t[written + i] = t[targetAt + i];
                targetAt += length;
                break;
        }
        written += length;
    }
    // The loop stops when the actions are used up, which may leave the target short of its stated
    // size.
    if (written != targetSize)
        return fail("the actions make " + std::to_string(written) + " bytes; the patch says " +
                    std::to_string(targetSize));
    const uint32_t madeCrc = Crc32(target);
    if (madeCrc != targetCrc)
        return fail("the patched file's CRC32 is " + HexForPeople(madeCrc) + ", not " +
                    HexForPeople(targetCrc) + " as the patch says");
    return true;
}

}  // namespace tc
