/*
 * Reads a pointer table out of a game file into TableEntry records and reports the bytes a table
 * covers. ReadTable first fixes a Shape: the first byte and the step between entries, which is one
 * for split tables and the layout's size otherwise. CountEntries then settles the length from
 * count, tableEnd or the --until pointer, checked in that order. Only after that is every byte
 * checked to lie inside the file, and only then decoded. Failures come back as text that starts
 * with the option whose value failed and, where bytes ran out, gives the file's size.
 */
#include "rom/table_reader.h"

#include "text/numbers.h"

namespace tc {

namespace {

// The size in hex and in decimal, for messages about bytes outside the file.
std::string FileSize(const GameFile& file) {
    return "size " + HexForPeople(file.Size()) + ", " + std::to_string(file.Size()) + " bytes";
}

// The message for `bytes` bytes at offset that are not all inside.
bool Inside(const GameFile& file, const std::string& option, uint64_t offset, uint64_t bytes,
            std::string& error) {
    if (file.Contains(offset, bytes)) return true;
    error = option;
    // An offset already past the end gets the short message. Otherwise the run starts inside and
    // the message names its last byte, offset + bytes - 1: 4 bytes at 0xFFE in a 0x1000-byte file
    // run to 0x1001.
    if (offset >= file.Size())
        error += ": offset " + HexForPeople(offset) + " is not inside the game file (" +
                 FileSize(file) + ")";
    else
        error += ": " + std::to_string(bytes) + " bytes from " + HexForPeople(offset) +
                 " run to " + HexForPeople(offset + bytes - 1) +
                 ", past the end of the game file (" + FileSize(file) + ")";
    return false;
}

// Lets counting and messages treat split tables and single runs alike.
struct Shape {
    uint64_t first;      // offset of entry 0 (split: of its low byte)
    uint32_t stride;     // bytes from one entry to the next, in each run
    std::string option;  // how messages name the first run
};

// How many entries the table has, from its length rule. False with error.
bool CountEntries(const GameFile& file, const TablePlace& place, const Shape& shape,
                  uint32_t& count, std::string& error) {
    const uint64_t size = file.Size();
    // A given count is taken as it is; ReadTable then checks that that many entries lie inside the
    // file.
    if (place.count) {
        count = *place.count;
        return true;
    }
    if (place.tableEnd) {
        const uint64_t end = *place.tableEnd;
        if (end <= shape.first) {
            error = "--table-end: " + HexForPeople(end) + " is not after the table's start " +
                    HexForPeople(shape.first);
            return false;
        }
        // First 0x100, end 0x10C, stride 4: 12 bytes give 3 entries; an end of 0x10D would leave a
        // byte over and fail.
        const uint64_t length = end - shape.first;
        if (length % shape.stride != 0) {
            error = "--table-end: " + std::to_string(length) + " bytes from " +
                    HexForPeople(shape.first) + " to " + HexForPeople(end) +
                    " are not a whole number of " + std::to_string(shape.stride) + "-byte entries";
            return false;
        }
        if (length / shape.stride > kMaxTableEntries) {
            error = "--table-end: the table would have " + std::to_string(length / shape.stride) +
                    " entries; at most " + std::to_string(kMaxTableEntries) + " are read";
            return false;
        }
        count = static_cast<uint32_t>(length / shape.stride);
        return true;
    }
    // --until: the first entry with that pointer ends the table. Only whole
    // entries inside the file are looked at.
    const EntryLayout& l = place.layout;
    uint64_t looked = 0;
    // The bound is inclusive, so one entry past the limit can be read. A search that finds nothing
    // that far leaves looked above the limit, which picks the "among the first" message below.
    for (uint64_t k = 0; k <= kMaxTableEntries; ++k) {
        uint32_t pointer;
        if (place.split) {
            // Split entries step one byte through both runs, so byte k must be inside each of
            // them.
            if (!file.Contains(place.lo + k, 1) || !file.Contains(place.hi + k, 1)) break;
            pointer = SplitPointer(file.Bytes(place.hi + k, 1)[0], file.Bytes(place.lo + k, 1)[0]);
        } else {
            const uint64_t at = shape.first + k * shape.stride;
            if (!file.Contains(at, l.size)) break;
            pointer = PointerOf(l, file.Bytes(at, l.size).data());
        }
        // Counts only entries read whole, so after the loop it tells whether the file ran out
        // first or the limit was reached.
        looked = k + 1;
        if (pointer == *place.until) {
            // A terminator in the very first entry is an error, not a count of zero.
            if (k == 0) {
                error = "--until: the table's first entry, at " + HexForPeople(shape.first) +
                        ", already has the pointer " + HexForPeople(*place.until) +
                        ": the table is empty";
                return false;
            }
            if (k > kMaxTableEntries) break;
            count = static_cast<uint32_t>(k);
            return true;
        }
    }
    // The last byte of the last entry looked at: a 2-byte layout at 0x200 with 3 entries looked
    // gives 0x200 + 2*2 + 1 = 0x205. A split table names only its low run.
    const uint64_t lastByte =
        looked == 0 ? shape.first : shape.first + (looked - 1) * shape.stride + (place.split ? 0 : l.size - 1);
    if (looked == 0)
        error = "--until: no whole entry at " + HexForPeople(shape.first) +
                " inside the game file (" + FileSize(file) + ")";
    else if (looked > kMaxTableEntries)
        error = "--until: no entry with the pointer " + HexForPeople(*place.until) +
                " among the first " + std::to_string(kMaxTableEntries) + " entries from " +
                HexForPeople(shape.first);
    else
        error = "--until: no entry with the pointer " + HexForPeople(*place.until) + " from " +
                HexForPeople(shape.first) + " to " + HexForPeople(lastByte) +
                ", the end of the game file (" + FileSize(file) + ")";
    (void)size;
    return false;
}

}  // namespace

bool ReadTable(const GameFile& file, const TablePlace& place, std::vector<TableEntry>& entries,
               std::string& error) {
    const EntryLayout& l = place.layout;
    const Shape shape = place.split ? Shape{place.lo, 1, "--lo-table"}
                                    : Shape{place.offset, l.size, place.placeOption};
    uint32_t count = 0;
    if (!CountEntries(file, place, shape, count, error)) return false;

    // Cleared only once the count is known, so a failed count leaves the caller's vector
    // untouched; a later range failure leaves it empty.
    entries.clear();
    if (place.split) {
        // Each run must hold count bytes; the first that does not is the one named in the error.
        if (!Inside(file, "--lo-table", place.lo, count, error)) return false;
        if (!Inside(file, "--hi-table", place.hi, count, error)) return false;
        if (place.bankTable && !Inside(file, "--bank-table", *place.bankTable, count, error))
            return false;
        const auto low = file.Bytes(place.lo, count), high = file.Bytes(place.hi, count);
        const auto banks = place.bankTable ? file.Bytes(*place.bankTable, count)
                                           : std::span<const uint8_t>();
        entries.resize(count);
        for (uint32_t k = 0; k < count; ++k) {
            TableEntry& e = entries[k];
            e.index = k;
            e.offset = place.lo + k;
            e.pointer = SplitPointer(high[k], low[k]);
            // Widened before bankAdd, so a bank byte of 0xFF plus 2 gives 0x101 rather than
            // wrapping. Without a bank table, bank keeps TableEntry's -1.
            if (!banks.empty()) e.bank = int64_t{banks[k]} + place.bankAdd;
        }
        return true;
    }

    // Computed in 64 bits, so a large count times a wide layout cannot wrap before the range
    // check.
    const uint64_t bytes = uint64_t{count} * l.size;
    if (!Inside(file, shape.option, place.offset, bytes, error)) return false;
    const uint8_t* table = file.Bytes(place.offset, bytes).data();
    entries.resize(count);
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t* entry = table + uint64_t{k} * l.size;
        TableEntry& e = entries[k];
        e.index = k;
        e.offset = place.offset + uint64_t{k} * l.size;
        e.pointer = PointerOf(l, entry);
        // A bank byte inside the entry wins over the bank taken from the pointer's bits; with
        // neither, bank stays -1.
        if (l.bankAt) e.bank = int64_t{entry[*l.bankAt]} + place.bankAdd;
        else if (place.pointerCarriesBank)
            e.bank = int64_t{BankOfPointer(e.pointer)} + place.bankAdd;
    }
    return true;
}

std::vector<ByteRun> TableRuns(const TablePlace& place, size_t entries) {
    // Under --until the terminator counts: 5 entries of a 3-byte layout give one run of 18 bytes.
    const uint64_t n = entries + (place.until ? 1 : 0);
    // No entries and no terminator: no runs at all, rather than empty ones.
    if (n == 0) return {};
    if (!place.split) return {{place.offset, n * place.layout.size}};
    std::vector<ByteRun> runs = {{place.lo, n}, {place.hi, n}};
    if (place.bankTable) runs.push_back({*place.bankTable, n});
    return runs;
}

}  // namespace tc
