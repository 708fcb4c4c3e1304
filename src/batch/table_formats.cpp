/*
 * Formats a track list as CSV, TSV or JSON into a sink through Blocks. WriteDelimited reserves
 * room for each row's number fields, writes them in place with Signed and Unsigned, and then
 * appends the flags, quoted when needed. WriteJson builds each track object in one reused string
 * with JsonWriter and appends it. A value that is not known, such as no bank, no start, no end or
 * no byte count, becomes an empty field in CSV and TSV and null in JSON.
 */
#include "batch/table_formats.h"

#include "batch/number_text.h"
#include "text/json_writer.h"

namespace tc {

std::string FlagNames(const Track& t, char separator) {
    std::string names;
    // Names follow the order of kTrackFlagNames, not the order in which the flags were set.
    for (const TrackFlagName& f : kTrackFlagNames) {
        if (!t.Has(f.flag)) continue;
        if (!names.empty()) names += separator;
        names += f.name;
    }
    return names;
}

std::string QuotedField(std::string_view text, char separator) {
    // For example, with ',' the text a"b becomes "a""b".
    if (text.find_first_of(std::string{separator, '"', '\r', '\n'}) == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

void WriteDelimited(const TrackList& tracks, char separator, const TableShape& shape,
                    ByteSink& sink) {
    Blocks out(sink);
    const std::string sep(1, separator);
    // Hex applies to pointer, start, end, size and bytes; track, entry and bank are always
    // decimal.
    const int base = shape.numbers == NumberBase::Hex ? 16 : 10;
    if (shape.wide)
        out.Put("track" + sep + "entry" + sep + "bank" + sep + "pointer" + sep + "start" + sep +
                "end" + sep + "size" + sep + "bytes" + sep + "flags\n");
    else
        out.Put("track" + sep + "start" + sep + "end" + sep + "size" + sep + "flags\n");
    for (const Track& t : tracks) {
        // Room for the row's number fields and separators; the flags go through Put afterwards,
        // since their length varies.
        char* const begin = out.Room(192);
        char* p = Signed(begin, t.number);
        *p++ = separator;
        if (shape.wide) {
            p = Unsigned(p, t.entry);
            *p++ = separator;
            if (t.bank >= 0) p = Signed(p, t.bank);
            *p++ = separator;
            p = Unsigned(p, t.pointer, base);
            *p++ = separator;
        }
        if (t.located) p = Signed(p, t.start, base);
        *p++ = separator;
        // End and size both need an end, so an open track leaves both fields empty.
        if (t.HasEnd()) p = Signed(p, t.end, base);
        *p++ = separator;
        if (t.HasEnd()) p = Signed(p, t.size, base);
        *p++ = separator;
        if (shape.wide) {
            if (const auto bytes = t.Bytes()) p = Unsigned(p, *bytes, base);
            *p++ = separator;
        }
        out.Used(p);
        // A track without flags ends its line right after the last separator.
        if (t.flags) out.Put(QuotedField(FlagNames(t, ';'), separator));
        out.Put("\n");
    }
}

void WriteJson(const std::string& settingsJson, const TrackList& tracks, const TableShape& shape,
               ByteSink& sink) {
    Blocks out(sink);
    out.Put("{\"settings\": ");
    out.Put(settingsJson);
    out.Put(", \"tracks\": [");
    std::string text;
    text.reserve(256);
    bool firstTrack = true;
    for (const Track& t : tracks) {
        text.clear();
        // A comma goes before every track but the first, which keeps the array valid JSON.
        text += firstTrack ? "\n  " : ",\n  ";
        firstTrack = false;
        JsonWriter j(text);
        j.BeginObject().Member("track", t.number);
        if (shape.wide) {
            j.Member("entry", t.entry).Key("bank");
            if (t.bank >= 0) j.Int(t.bank);
            else j.Null();
            j.Member("pointer", t.pointer);
        }
        j.Key("start");
        if (t.located) j.Int(t.start);
        else j.Null();
        j.Key("end");
        if (t.HasEnd()) j.Int(t.end);
        else j.Null();
        j.Key("size");
        if (t.HasEnd()) j.Int(t.size);
        else j.Null();
        if (shape.wide) {
            j.Key("bytes");
            if (const auto bytes = t.Bytes()) j.UInt(*bytes);
            else j.Null();
        }
        j.Key("flags").BeginArray();
        for (const TrackFlagName& f : kTrackFlagNames)
            if (t.Has(f.flag)) j.String(f.name);
        j.EndArray().EndObject();
        out.Put(text);
    }
    // An empty list closes as "[]}".
    out.Put(tracks.empty() ? "]}\n" : "\n]}\n");
}

}  // namespace tc
