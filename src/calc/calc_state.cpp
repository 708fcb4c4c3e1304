#include "calc/calc_state.h"

#include <limits>
#include <new>
#include <stdexcept>

#include "calc/conversions.h"
#include "runtime/runtime.h"

namespace tc {

namespace {

CalcSettings g_settings;
// Before the first round the arrays have indices 0 and 1.
TrackTables g_tables{TextTable(2), TextTable(2), TextTable(2)};

const TableText kEmpty;

// Discards the array's contents and gives it indices 0..upper, all empty.
void Recreate(TextTable& array, int64_t upper) {
    if (upper < 0) {
        RaiseError(9);  // an array needs at least index 0
        return;
    }
    // Keep the storage for a round of similar size (fresh storage costs page
    // faults on every round); give it back after a much larger round.
    array.clear();
    try {
        // Indices are 32-bit throughout; a wider range has no place to live.
        if (upper > std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
        const size_t count = static_cast<size_t>(upper) + 1;
        if (array.capacity() / 4 > count) TextTable().swap(array);
        array.resize(count);
    } catch (const std::bad_alloc&) {
        RaiseError(257);
    } catch (const std::length_error&) {
        RaiseError(257);
    }
}

int64_t Upper(const TextTable& array) {
    return static_cast<int64_t>(array.size()) - 1;
}

// A bad store does not happen.
void Put(TextTable& array, int64_t i, std::string_view value) {
    if (i < 0 || i > Upper(array)) {
        RaiseError(9);
        return;
    }
    array[static_cast<size_t>(i)] = value;
}

}  // namespace

CalcSettings& Settings() { return g_settings; }
TrackTables& Tables() { return g_tables; }

void CreateTables(int32_t upper) {
    Recreate(g_tables.PointerPieces, upper);
    Recreate(g_tables.TrackStarts, upper);
    Recreate(g_tables.TrackSizes, upper);
}

const TableText& TableAt(const TextTable& array, int64_t i) {
    if (i < 0 || i > Upper(array)) {
        RaiseError(9);
        return kEmpty;
    }
    return array[static_cast<size_t>(i)];
}

int32_t UpperIndex() { return static_cast<int32_t>(Upper(g_tables.PointerPieces)); }

void SplitPointers() {
    const std::string& text = g_settings.PointerText;
    auto& pieces = g_tables.PointerPieces;
    StatementCheck(202);
    StatementCheck(203);
    StatementCheck(204);

    // Size the arrays. Position, slot and count are wider than the 16 bits
    // the tool started with, so long loaded texts keep working.
    StatementCheck(211);
    const int64_t length = static_cast<int64_t>(text.size());
    const double quarter = static_cast<double>(length) / 4;
    const int64_t pieceCount = quarter < 2147483647.0
                                   ? int64_t{RoundToInteger(quarter)}
                                   : std::numeric_limits<int64_t>::max();
    StatementCheck(212);
    Recreate(pieces, pieceCount);
    StatementCheck(214);
    Recreate(g_tables.TrackStarts, pieceCount);
    StatementCheck(215);
    Recreate(g_tables.TrackSizes, pieceCount);
    StatementCheck(216);
    StatementCheck(217);
    StatementCheck(205);

    // Cut the pieces; rounding ties to even can leave the last one no slot.
    StatementCheck(219);
    int64_t slot = 1;
    StatementCheck(221);
    for (int64_t pos = 1;; pos += 4) {
        const bool more = pos <= length;
        StatementCheck(222);
        if (!more) break;
        Put(pieces, slot, MidText(text, pos, 4));
        StatementCheck(223);
        ++slot;
        StatementCheck(224);
    }
    StatementCheck(226);
    StatementCheck(206);

    // Byte order: any non-zero answer swaps the two bytes of every piece.
    StatementCheck(228);
    const bool bigEndian = Cond(g_settings.EndianOpt == 0);
    StatementCheck(229);
    if (bigEndian) {
        StatementCheck(230);
        StatementCheck(207);
        return;
    }
    for (int64_t s = 1;; ++s) {
        const bool more = s <= pieceCount;
        StatementCheck(232);
        if (!more) break;
        const TableText& old = TableAt(pieces, s);
        Put(pieces, s, MidText(old, 3, 2) + MidText(old, 1, 2));
        StatementCheck(233);
    }
    StatementCheck(236);
    StatementCheck(207);
}

void ComputeTracks() {
    auto& pieces = g_tables.PointerPieces;
    auto& starts = g_tables.TrackStarts;
    auto& sizes = g_tables.TrackSizes;
    StatementCheck(92);
    StatementCheck(93);
    StatementCheck(94);
    StatementCheck(95);

    // Starts pass through text between the two steps on purpose: a
    // difference of -32768..-1 is read back as its 16-bit unsigned value.
    const int64_t count = Upper(pieces);
    for (int64_t i = 1;; ++i) {
        const bool more = i <= count;
        StatementCheck(98);
        if (!more) break;
        int32_t a = HexToLong(TableAt(pieces, i));
        StatementCheck(99);
        int32_t b = HexToLong(g_settings.StripAmt);
        StatementCheck(100);
        Put(starts, i, HexText(Wrap32(int64_t{a} - b), 0));
        StatementCheck(101);
        a = HexToLong(TableAt(starts, i));
        StatementCheck(102);
        b = HexToLong(g_settings.BaseOffset);
        StatementCheck(103);
        Put(starts, i, HexText(Wrap32(int64_t{a} + b), 0));
        StatementCheck(104);
    }

    // A size is one less than the distance to the next start.
    const int64_t last = Upper(sizes);
    for (int64_t i = 1;; ++i) {
        const bool more = i <= last - 1;
        StatementCheck(108);
        if (!more) break;
        int32_t a = HexToLong(TableAt(starts, i + 1));
        StatementCheck(109);
        a = Wrap32(int64_t{a} - 1);
        StatementCheck(110);
        const int32_t b = HexToLong(TableAt(starts, i));
        StatementCheck(111);
        const int32_t c = Wrap32(int64_t{a} - b);
        StatementCheck(112);
        const bool plain = Cond(g_settings.Negfix == 0);
        StatementCheck(114);
        if (plain) {
            Put(sizes, i, HexText(c, 8));
            StatementCheck(115);
        } else {
            if (Cond(SignOf(c) == -1)) Put(sizes, i, "-" + HexText(AbsoluteValue(c), 8));
            else Put(sizes, i, HexText(c, 8));
            StatementCheck(117);
        }
    }
}

}  // namespace tc
