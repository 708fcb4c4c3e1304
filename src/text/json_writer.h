#pragma once
// JSON written as it goes, into a growing text: every settings object,
// track list, manifest and scan result of the command goes through here,
// with one escaping rule and one spacing (", " between items, ": " after a
// key). A container may be laid out one item a line.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tc {

class JsonWriter {
public:
    explicit JsonWriter(std::string& out) : out_(out) {}

    // The next object or array opened puts each item on a line of its own,
    // indented by indent spaces, and its close at closeIndent.
    JsonWriter& OneALine(int indent, int closeIndent) {
        pendingIndent_ = indent;
        pendingClose_ = closeIndent;
        return *this;
    }
    JsonWriter& BeginObject() { return Open('{'); }
    JsonWriter& EndObject() { return Close('}'); }
    JsonWriter& BeginArray() { return Open('['); }
    JsonWriter& EndArray() { return Close(']'); }

    JsonWriter& Key(std::string_view key) {
        Item();
        Escaped(key);
        out_ += ": ";
        afterKey_ = true;
        return *this;
    }
    JsonWriter& String(std::string_view text) {
        Item();
        Escaped(text);
        return *this;
    }
    JsonWriter& Int(int64_t v) {
        Item();
        char buf[24];
        out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
        return *this;
    }
    JsonWriter& UInt(uint64_t v) {
        Item();
        char buf[24];
        out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
        return *this;
    }
    JsonWriter& Bool(bool v) {
        Item();
        out_ += v ? "true" : "false";
        return *this;
    }
    JsonWriter& Null() {
        Item();
        out_ += "null";
        return *this;
    }
    // A member in one call.
    template <typename T>
    JsonWriter& Member(std::string_view key, const T& value);

    // Bytes that are printable ASCII stand as they are, but for '"' and
    // '\'; every other byte is written as the code point of its value
    // (\u00XX), so that any bytes come out as valid JSON and can be read
    // back byte for byte.
    static void AppendEscaped(std::string& out, std::string_view text) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        out += '"';
        for (unsigned char c : text) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 0x20 || c >= 0x7F) {
                out += "\\u00";
                out += kDigits[c >> 4];
                out += kDigits[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
        out += '"';
    }

private:
    struct Level {
        int indent;  // -1: all on one line
        int closeIndent;
        bool empty = true;
    };

    void Escaped(std::string_view text) { AppendEscaped(out_, text); }

    // Before a value or a key: the separator its container wants.
    void Item() {
        if (afterKey_) {
            afterKey_ = false;
            return;
        }
        if (levels_.empty()) return;
        Level& l = levels_.back();
        if (!l.empty) out_ += l.indent < 0 ? ", " : ",";
        if (l.indent >= 0) {
            out_ += '\n';
            out_.append(static_cast<size_t>(l.indent), ' ');
        }
        l.empty = false;
    }
    JsonWriter& Open(char c) {
        Item();
        out_ += c;
        levels_.push_back({pendingIndent_, pendingClose_});
        pendingIndent_ = -1;
        return *this;
    }
    JsonWriter& Close(char c) {
        const Level l = levels_.back();
        levels_.pop_back();
        if (l.indent >= 0 && !l.empty) {
            out_ += '\n';
            out_.append(static_cast<size_t>(l.closeIndent), ' ');
        }
        out_ += c;
        return *this;
    }

    std::string& out_;
    std::vector<Level> levels_;
    bool afterKey_ = false;
    int pendingIndent_ = -1, pendingClose_ = 0;
};

template <typename T>
JsonWriter& JsonWriter::Member(std::string_view key, const T& value) {
    Key(key);
    if constexpr (std::is_same_v<T, bool>) return Bool(value);
    else if constexpr (std::is_signed_v<T>) return Int(value);
    else if constexpr (std::is_unsigned_v<T>) return UInt(value);
    else return String(value);
}

}  // namespace tc
