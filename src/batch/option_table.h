#pragma once
// Every option of the batch command, declared once: its names, the kind and
// name of its value, its group, its help and what it sets. The parser, the
// help text and the shell completions are all made from this one list.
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

enum class OptionGroup { Input, GameFile, Scan, Output, Information };

struct OptionDecl {
    std::string_view name;  // the long name, without "--"
    char shortName;         // 0: none
    ValueKind kind;
    std::string_view valueName;  // as help shows the value: "HEX", "FILE"
    OptionGroup group;
    std::string_view help;       // plain sentences; the help text wraps them
    std::span<const std::string_view> choices;  // Choice: the values
    bool repeatable;
    // Stores the value; false with why it is not acceptable (without the
    // option's name).
    bool (*set)(BatchOptions& options, const std::string& value, std::string& why);
};

std::span<const OptionDecl> AllOptions();
const char* GroupTitle(OptionGroup group);

// The values offered for --entry and --map, for help and completions.
std::span<const std::string_view> LayoutFields();
std::span<const std::string_view> MapNames();

}  // namespace tc
