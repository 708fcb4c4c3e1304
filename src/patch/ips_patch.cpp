/*
 * Writes and reads IPS patches. MakeIps takes changed runs from ChangedRuns and has AddChange turn
 * each one into plain or RLE records. RunLength measures repeats, RunWorthIt decides when a repeat
 * earns a record of its own, and Put24 and Put16 write big-endian fields. ApplyIps walks the
 * records with Be reading big-endian fields. It checks every length against the patch bytes left
 * before reading them, and it grows the target through one lambda that enforces maxTarget.
 */
#include "patch/ips_patch.h"

#include <algorithm>
#include <cstring>

#include "patch/byte_diff.h"
#include "text/numbers.h"

namespace tc {

namespace {

// The offset whose three bytes read "EOF".
constexpr uint64_t kEofOffset = 0x454F46;
// A record's 16-bit size field holds at most this many bytes, plain or RLE.
constexpr uint64_t kMaxRecord = 0xFFFF;

// Equal bytes from at, up to end.
uint64_t RunLength(std::span<const uint8_t> t, uint64_t at, uint64_t end) {
    // The result is always at least 1. Callers pass at below end.
    uint64_t to = at + 1;
    while (to < end && t[to] == t[at]) ++to;
    return to - at;
}

// The shortest run an RLE record pays for (see MakeIps).
uint64_t RunWorthIt(bool startsChange, bool endsChange) {
    // Thresholds from the cost of an 8-byte RLE record against a 5-byte header plus plain bytes. A
    // run that is a whole change pays at 4, one that opens or closes a change at 9, and one inside
    // a change at 14.
    if (startsChange && endsChange) return 4;
    return startsChange || endsChange ? 9 : 14;
}

void Put24(std::vector<uint8_t>& out, uint64_t v) {
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
void Put16(std::vector<uint8_t>& out, uint64_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// Records for the changed bytes [from, to) of t.
void AddChange(std::span<const uint8_t> t, uint64_t from, uint64_t to, std::vector<uint8_t>& out) {
    // Starting one byte earlier rewrites that byte with its target value. The byte is unchanged,
    // so the result is the same file.
    if (from == kEofOffset) --from;
    uint64_t at = from;
    while (at < to) {
        const uint64_t run = RunLength(t, at, to);
        // at == from and at + run == to tell whether this run opens or closes the change, which
        // picks the threshold.
        bool rle = run >= RunWorthIt(at == from, at + run == to);
        uint64_t length;
        if (rle) {
            length = std::min(run, kMaxRecord);
        } else {
            // Plain bytes up to the next run worth a record of its own.
            const uint64_t most = std::min(to, at + kMaxRecord);
            uint64_t end = at + run;
            while (end < most) {
                const uint64_t next = RunLength(t, end, to);
                // Short runs are carried inside the plain record. The scan stops before the first
                // run that would earn its own RLE record.
                if (next >= RunWorthIt(false, end + next == to)) break;
                end += next;
            }
            // The last run taken can push end past most; min cuts the record back to the cap, and
            // the rest goes into the next record.
            length = std::min(end, most) - at;
        }
        // A record ending exactly at 0x454F46 would make the next record start there. A plain
        // record under the cap takes one more byte; otherwise the record gives one up. When the
        // change ends there, no next record follows, so nothing moves.
        if (at + length == kEofOffset && at + length < to) {
            if (!rle && length < kMaxRecord) ++length;
            else --length;
        }
        Put24(out, at);
        if (rle) {
            // A size of 0 marks RLE: a 16-bit count and the single byte value follow.
            Put16(out, 0);
            Put16(out, length);
            out.push_back(t[at]);
        } else {
            Put16(out, length);
            out.insert(out.end(), t.begin() + static_cast<ptrdiff_t>(at),
                       t.begin() + static_cast<ptrdiff_t>(at + length));
        }
        at += length;
    }
}

uint64_t Be(std::span<const uint8_t> p, size_t at, size_t bytes) {
    uint64_t v = 0;
    for (size_t i = 0; i < bytes; ++i) v = v << 8 | p[at + i];
    return v;
}

}  // namespace

bool MakeIps(std::span<const uint8_t> source, std::span<const uint8_t> target,
             std::vector<uint8_t>& patch, std::string& why) {
    patch.clear();
    const uint64_t larger = std::max(source.size(), target.size());
    // A file of exactly 16 MiB passes, since every offset in it still fits 24 bits.
    if (larger > kIpsMaxFile) {
        why = "IPS cannot patch a file past 16 MiB (this one has " + std::to_string(larger) +
              " bytes); write a BPS patch";
        return false;
    }
    if (target.size() < source.size()) {
        why = "the patched file (" + std::to_string(target.size()) +
              " bytes) is shorter than the original (" + std::to_string(source.size()) +
              "), which IPS cannot say to every patcher alike; write a BPS patch";
        return false;
    }
    // A new record costs its 5-byte header: up to 4 unchanged bytes between
    // two changes are cheaper carried along.
    const std::vector<ByteRun> changes = ChangedRuns(source, target, 4);
    static const char kHead[] = "PATCH";
    patch.assign(kHead, kHead + 5);
    for (const ByteRun& r : changes) AddChange(target, r.offset, r.offset + r.bytes, patch);
    // No 3-byte size is written after EOF, since target is never shorter than source.
    patch.insert(patch.end(), {'E', 'O', 'F'});
    return true;
}

bool ApplyIps(std::span<const uint8_t> source, std::span<const uint8_t> patch,
              std::vector<uint8_t>& target, std::string& why, uint64_t maxTarget) {
    target.clear();
    // Every failure leaves target empty and frees its memory, so a caller never sees a half-built
    // file.
    auto fail = [&](const std::string& reason) {
        target.clear();
        target.shrink_to_fit();
        why = reason;
        return false;
    };
    const size_t n = patch.size();
    if (n < 5 || std::memcmp(patch.data(), "PATCH", 5) != 0)
        return fail("not an IPS patch: it does not start with PATCH");
    if (source.size() > maxTarget)
        return fail("the file has " + std::to_string(source.size()) + " bytes; at most " +
                    std::to_string(maxTarget) + " are patched");
    target.assign(source.begin(), source.end());
    size_t at = 5;
    // Growth fills the gap with zeros. A 10-byte file with a 4-byte record at 20 becomes 24 bytes,
    // with bytes 10 to 19 zero.
    auto grow = [&](uint64_t end, size_t record) {
        if (end > maxTarget)
            return fail("the record at patch byte " + HexForPeople(record) + " reaches " +
                        HexForPeople(end) + ", past the largest file patched (" +
                        std::to_string(maxTarget) + " bytes)");
        if (end > target.size()) target.resize(end, 0);
        return true;
    };
    for (;;) {
        // n - at cannot wrap around: at only advances over bytes already checked to exist.
        if (n - at < 3)
            return fail("the patch ends at byte " + HexForPeople(n) + " without EOF");
        // EOF is tested before anything else, so a record starting at offset 0x454F46 would read
        // as the end. MakeIps never writes one.
        if (std::memcmp(patch.data() + at, "EOF", 3) == 0) {
            at += 3;
            break;
        }
        const size_t record = at;
        const uint64_t offset = Be(patch, at, 3);
        // The three offset bytes read just above are covered by the earlier check that at least 3
        // bytes remain.
        if (n - at < 5) return fail("the record at patch byte " + HexForPeople(record) + " is cut short");
        const uint64_t size = Be(patch, at + 3, 2);
        at += 5;
        if (size > 0) {
            if (n - at < size)
                return fail("the record at patch byte " + HexForPeople(record) + " is cut short");
            // grow runs first, so target is at least offset + size long before the copy.
            if (!grow(offset + size, record)) return false;
            std::memcpy(target.data() + offset, patch.data() + at, size);
            at += size;
        } else {
            if (n - at < 3)
                return fail("the RLE record at patch byte " + HexForPeople(record) + " is cut short");
            const uint64_t count = Be(patch, at, 2);
            const uint8_t value = patch[at + 2];
            at += 3;
            // An RLE count of zero is refused rather than skipped.
            if (count == 0)
                return fail("the RLE record at patch byte " + HexForPeople(record) + " has no bytes");
            if (!grow(offset + count, record)) return false;
            std::memset(target.data() + offset, value, count);
        }
    }
    const size_t rest = n - at;
    // Exactly three bytes after EOF give a truncation size; none means the file keeps its length.
    if (rest == 3) {
        const uint64_t cut = Be(patch, at, 3);
        // A cut may shorten or keep the length, never extend it.
        if (cut > target.size())
            return fail("the patch cuts the file to " + std::to_string(cut) + " bytes, more than the " +
                        std::to_string(target.size()) + " it has");
        target.resize(cut);
    } else if (rest != 0) {
        return fail(std::to_string(rest) + " bytes follow EOF; only a 3-byte size may");
    }
    return true;
}

}  // namespace tc
