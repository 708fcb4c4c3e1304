#pragma once
// Every option of the batch command, declared once: its names, the kind and
// name of its value, its group, the modes that take it, its help and what
// it sets (the value decoded). The parser, the checks of modes, the help
// text and the shell completions are all made from this one list; a new
// option is one declaration and the field it sets.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "batch/batch_options.h"

namespace tc {

enum class ValueKind {
    None,     // a flag
    Hex,      // 1 to 8 hex digits
    Whole,    // a whole number, decimal or hex after 0x or $
    Integer,  // a number answer of a round
    Text,     // any text
    File,     // a file name ("-" where the option says so)
    Folder,   // a folder name
    Choice,   // one of choices
    Layout,   // comma-separated entry fields
    Map,      // an address map
};

enum class OptionGroup { Input, GameFile, Scan, SongsBack, Output, Information };

// What a command line does: read a table (the default), look for tables
// (--scan), put songs back into the table's game file (--replace) or
// apply a patch (--apply). An option is taken in the modes its
// declaration names, and refused in any other.
enum Mode : uint8_t { kTableMode = 1, kScanMode = 2, kReplaceMode = 4, kApplyMode = 8 };
inline constexpr uint8_t kEveryMode = kTableMode | kScanMode | kReplaceMode | kApplyMode;
// The options that say where the table is and how it reads.
inline constexpr uint8_t kReadingModes = kTableMode | kReplaceMode;

// A mode other than the default, and the option that selects it.
struct ModeSwitch {
    Mode mode;
    std::string_view option;  // without "--"
};

struct OptionDecl {
    std::string_view name;  // the long name, without "--"
    char shortName;         // 0: none
    ValueKind kind;
    std::string_view valueName;  // as help shows the value: "HEX", "FILE"
    OptionGroup group;
    uint8_t modes;               // the modes that take it
    std::string_view help;       // plain sentences; the help text wraps them
    std::span<const std::string_view> choices;  // Choice: the values
    bool repeatable;
    // Stores the value, decoded; false with why it is not acceptable
    // (without the option's name). A value whose mistake may wait for the
    // checks of the whole line is stored with its message (Decoded).
    bool (*set)(BatchOptions& options, const std::string& value, std::string& why);
};

std::span<const OptionDecl> AllOptions();
const char* GroupTitle(OptionGroup group);
std::span<const ModeSwitch> ModeSwitches();

// The values offered for --entry and --map, for help and completions.
std::span<const std::string_view> LayoutFields();
std::span<const std::string_view> MapNames();

}  // namespace tc
