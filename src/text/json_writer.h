#pragma once
// JSON written as it goes, into a growing text: every settings object,
// track list, manifest and scan result of the command goes through here,
// with one escaping rule for texts, one for file names, and one spacing
// (", " between items, ": " after a key). A container may be laid out one
// item a line.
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

    // A file's name is UTF-8 text, as the system shows it: printable ASCII
    // stands as it is, but for '"' and '\'; every other character is
    // written as its code point (\uXXXX, a pair of them above FFFF), so
    // the name reads back as the same text. A byte that is no part of a
    // UTF-8 character has no code point and is written as U+FFFD.
    static void AppendName(std::string& out, std::string_view text) {
        out += '"';
        for (size_t i = 0; i < text.size();) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
                ++i;
            } else if (c >= 0x20 && c < 0x7F) {
                out += static_cast<char>(c);
                ++i;
            } else {
                uint32_t code;
                size_t length = Utf8Length(text.substr(i), code);
                if (length == 0) code = 0xFFFD, length = 1;
                i += length;
                if (code > 0xFFFF) {
                    code -= 0x10000;
                    CodeUnit(out, 0xD800 + (code >> 10));
                    CodeUnit(out, 0xDC00 + (code & 0x3FF));
                } else {
                    CodeUnit(out, code);
                }
            }
        }
        out += '"';
    }

    // Whether text is whole UTF-8 characters.
    static bool IsUtf8(std::string_view text) {
        for (size_t i = 0; i < text.size();) {
            uint32_t code;
            const size_t length = Utf8Length(text.substr(i), code);
            if (length == 0) return false;
            i += length;
        }
        return true;
    }

    // A member that holds a file's name, whose bytes must come back: as
    // text (AppendName), and when the name is not UTF-8, besides it
    // "<key>_hex" with its bytes, two lower-case hex digits each.
    JsonWriter& Name(std::string_view key, std::string_view bytes) {
        Key(key);
        Item();
        AppendName(out_, bytes);
        if (IsUtf8(bytes)) return *this;
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string hex;
        hex.reserve(bytes.size() * 2);
        for (unsigned char c : bytes) {
            hex += kDigits[c >> 4];
            hex += kDigits[c & 15];
        }
        return Key(std::string(key) + "_hex").String(hex);
    }

private:
    struct Level {
        int indent;  // -1: all on one line
        int closeIndent;
        bool empty = true;
    };

    void Escaped(std::string_view text) { AppendEscaped(out_, text); }

    // The length of the UTF-8 character text starts with, and its code
    // point; 0 when it does not start with one (overlong forms, surrogates
    // and code points past 10FFFF are none).
    static size_t Utf8Length(std::string_view text, uint32_t& code) {
        const unsigned char c = static_cast<unsigned char>(text[0]);
        size_t length;
        uint32_t least;
        if (c < 0x80) {
            code = c;
            return 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2, least = 0x80, code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3, least = 0x800, code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4, least = 0x10000, code = c & 0x07;
        } else {
            return 0;
        }
        if (text.size() < length) return 0;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char d = static_cast<unsigned char>(text[k]);
            if ((d & 0xC0) != 0x80) return 0;
            code = code << 6 | (d & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
        return length;
    }
    static void CodeUnit(std::string& out, uint32_t unit) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(unit >> shift) & 15];
    }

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
