/*
 * Writes the outcome of putting songs back, one row per placed song plus the checksum fields and
 * the file size before and after. WritePlacedRows picks one of four formats: a column-aligned
 * report, CSV, TSV or JSON. Each writer builds the whole text in one string and passes it to the
 * sink with a single Put. A bank below zero means the entry has no bank byte; it prints as nothing
 * in the report, an empty field or null. A missing old start prints as "-", an empty field or
 * null.
 */
#include "batch/placed_rows.h"

#include <algorithm>
#include <string>

#include "batch/table_formats.h"
#include "text/json_writer.h"
#include "text/numbers.h"

namespace tc {

namespace {

// Pads with leading zeros up to width and never cuts: 0x4100 at width 6 gives "004100", and
// 0x123456 at width 4 stays "123456".
std::string Digits(uint64_t v, int width) {
    std::string s = UpperHex(v);
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
    return s;
}

std::string Number(uint64_t v, NumberBase numbers) {
    // Hex here is unpadded and has no prefix, while decimal goes through a signed cast.
    return numbers == NumberBase::Hex ? UpperHex(v) : Decimal(static_cast<int64_t>(v));
}

// A pointer as the table keeps it: "05:4100" with a bank byte, "4100",
// "818100" or "08123456" without.
std::string PointerText(const PlacedRows& rows, uint32_t pointer, int64_t bank) {
    // Example with pointerDigits 4 and a bank byte: pointer 0x4100 in bank 5 gives "05:4100". A
    // bank of -1 drops the prefix and gives "4100".
    std::string text = Digits(pointer, rows.pointerDigits);
    if (rows.bankByte && bank >= 0) text = Digits(static_cast<uint64_t>(bank), 2) + ":" + text;
    return text;
}

// "1A2B" for each field, a space between.
std::string ChecksumValues(const std::vector<ChecksumField>& fields, bool stored) {
    std::string text;
    for (const ChecksumField& f : fields) {
        if (!text.empty()) text += ' ';
        // width is in bytes, so a 2-byte field prints 4 digits, such as "1A2B".
        text += Digits(stored ? f.stored : f.computed, static_cast<int>(f.width) * 2);
    }
    return text;
}

void WriteReport(const PlacedRows& rows, ByteSink& sink) {
    // The header is row 0 of the table, so the column widths below also cover the header names.
    std::vector<std::vector<std::string>> table = {
        {"entry", "old pointer", "new pointer", "old start", "new start", "bytes", "where"}};
    for (const PlacedSong& s : rows.songs)
        table.push_back({std::to_string(s.entry), PointerText(rows, s.oldPointer, s.oldBank),
                         PointerText(rows, s.newPointer, s.newBank),
                         s.oldStart ? UpperHex(*s.oldStart) : "-", UpperHex(s.newStart),
                         std::to_string(s.bytes), std::string(SongWhereName(s.where))});
    // Each column's width is the length of its longest cell, header included.
    std::vector<size_t> widths(table[0].size());
    for (const auto& line : table)
        for (size_t c = 0; c < line.size(); ++c) widths[c] = std::max(widths[c], line[c].size());
    std::string text;
    for (const auto& line : table) {
        for (size_t c = 0; c < line.size(); ++c) {
            text += line[c];
            // Two spaces follow each column except the last, so no line ends in spaces. A cell "3"
            // under the 5-wide "entry" column gets 4 + 2 spaces.
            if (c + 1 < line.size()) text.append(widths[c] - line[c].size() + 2, ' ');
        }
        text += '\n';
    }
    text += '\n';
    // The growth line appears only when the size changed, such as through --expand.
    if (rows.sizeAfter != rows.sizeBefore)
        text += "file grown from " + HexForPeople(rows.sizeBefore) + " to " +
                HexForPeople(rows.sizeAfter) + " bytes\n";
    if (rows.before.empty()) text += "no checksum to keep\n";
    // rows.after is read at the same index as rows.before, so it must hold at least as many
    // fields, in the same order.
    for (size_t k = 0; k < rows.before.size(); ++k) {
        const ChecksumField& b = rows.before[k];
        const ChecksumField& a = rows.after[k];
        const int digits = static_cast<int>(b.width) * 2;
        text += b.name + " at " + UpperHex(b.at) + ": " + Digits(b.stored, digits) +
                " before, " + Digits(a.stored, digits) + " after";
        // A field whose stored value fails Right() also shows the value it computes to.
        if (!b.Right()) text += " (wrong before: " + Digits(b.computed, digits) + ")";
        // When checksums were kept, every field line is marked "(kept)".
        if (rows.checksumKept) text += " (kept)";
        text += '\n';
    }
    sink.Put(text);
}

void WriteDelimited(const PlacedRows& rows, char separator, NumberBase numbers, ByteSink& sink) {
    const std::string sep(1, separator);
    std::string text;
    // Each header name is followed by the separator, and the last column is appended on its own so
    // the line ends without one.
    for (const char* name : {"entry", "old_bank", "old_pointer", "new_bank", "new_pointer",
                             "old_start", "new_start", "bytes", "where", "checksum_before"})
        text += std::string(name) + sep;
    text += "checksum_after\n";
    // Both strings use the stored values and are computed once. The same text is repeated on every
    // song row.
    const std::string before = ChecksumValues(rows.before, true);
    const std::string after = ChecksumValues(rows.after, true);
    // Banks, like entry numbers, are always written in decimal whatever the numbers setting says.
    auto bank = [](int64_t b) { return b >= 0 ? std::to_string(b) : std::string(); };
    for (const PlacedSong& s : rows.songs) {
        text += std::to_string(s.entry) + sep + bank(s.oldBank) + sep +
                Number(s.oldPointer, numbers) + sep + bank(s.newBank) + sep +
                Number(s.newPointer, numbers) + sep +
                (s.oldStart ? Number(*s.oldStart, numbers) : "") + sep +
                Number(s.newStart, numbers) + sep + Number(s.bytes, numbers) + sep +
                QuotedField(SongWhereName(s.where), separator) + sep + before + sep + after + "\n";
    }
    sink.Put(text);
}

void WriteJson(const PlacedRows& rows, ByteSink& sink) {
    std::string text;
    JsonWriter j(text);
    j.BeginObject().Key("songs").OneALine(2, 0).BeginArray();
    // Writes the key, then the number or a JSON null when the value is absent.
    auto orNull = [&](const char* key, std::optional<int64_t> v) {
        j.Key(key);
        if (v) j.Int(*v);
        else j.Null();
    };
    auto bank = [](int64_t b) { return b >= 0 ? std::optional<int64_t>(b) : std::nullopt; };
    for (const PlacedSong& s : rows.songs) {
        j.BeginObject().Member("entry", int64_t{s.entry});
        orNull("old_bank", bank(s.oldBank));
        j.Member("old_pointer", int64_t{s.oldPointer});
        orNull("new_bank", bank(s.newBank));
        j.Member("new_pointer", int64_t{s.newPointer});
        orNull("old_start", s.oldStart ? std::optional<int64_t>(*s.oldStart) : std::nullopt);
        j.Member("new_start", static_cast<int64_t>(s.newStart))
            .Member("bytes", static_cast<int64_t>(s.bytes))
            .Member("where", SongWhereName(s.where))
            .EndObject();
    }
    j.EndArray().Key("checksums").OneALine(2, 0).BeginArray();
    // The after value is taken at the same index k as the before field it is paired with.
    for (size_t k = 0; k < rows.before.size(); ++k) {
        const ChecksumField& b = rows.before[k];
        j.BeginObject()
            .Member("name", b.name)
            .Member("at", static_cast<int64_t>(b.at))
            .Member("before", int64_t{b.stored})
            .Member("after", int64_t{rows.after[k].stored})
            .Member("right_before", b.Right())
            .EndObject();
    }
    // The run-wide values follow the two arrays inside the outer object.
    j.EndArray()
        .Member("checksum_kept", rows.checksumKept)
        .Member("size_before", static_cast<int64_t>(rows.sizeBefore))
        .Member("size_after", static_cast<int64_t>(rows.sizeAfter))
        .EndObject();
    // A newline ends the document, matching the line endings of the other formats.
    text += '\n';
    sink.Put(text);
}

}  // namespace

void WritePlacedRows(const PlacedRows& rows, OutputFormat format, NumberBase numbers,
                     ByteSink& sink) {
    // The numbers setting reaches only the CSV and TSV writers. The report prints hex and JSON
    // prints integers.
    switch (format) {
        case OutputFormat::Report: WriteReport(rows, sink); break;
        case OutputFormat::Csv: WriteDelimited(rows, ',', numbers, sink); break;
        case OutputFormat::Tsv: WriteDelimited(rows, '\t', numbers, sink); break;
        case OutputFormat::Json: WriteJson(rows, sink); break;
    }
}

}  // namespace tc
