/*
 * Builds the command's --help text and its bash, zsh and fish completion scripts from the declared
 * option table, so each option's name, value name and help appear as AllOptions declares them.
 * HelpText joins usage lines built from kUsage, the kAbout paragraph, one section per option group
 * with help wrapped at a fixed column, and the kForms paragraph. The three script builders share
 * two helpers: CompletionOf, which turns an option's value kind into what completes it, and
 * KindsOfFields, which sorts the --entry layout fields by kind. Each builder then writes those
 * into its own shell's syntax. CompletionScript picks a builder by shell name.
 */
#include "batch/help_text.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "batch/diagnostics.h"
#include "batch/option_table.h"

namespace tc {

namespace {

// Help lines are wrapped to end by column 79, and each option's help starts at column 24, after
// its synopsis and padding (see HelpText).
constexpr size_t kWidth = 79;
constexpr size_t kHelpColumn = 24;

// The ways to call the command, a line each; the options as their
// declarations name their values.
struct UsageItem {
    // Declaration looks this name up and aborts when no declared option has it, so every non-empty
    // entry here must be a declared option name.
    std::string_view option;  // without "--"
    // Given prints "--name VALUE"; Optional brackets both parts; NameOptional brackets only the
    // name, "[--name] VALUE"; Repeated adds "..." after the brackets.
    enum Form { Given, Optional, NameOptional, Repeated } form = Given;
};
// Each row becomes one usage line of up to four items. Shorter rows leave their trailing slots
// with an empty option, which UsageLines skips.
constexpr UsageItem kUsage[][4] = {
    {{"base"}, {"strip"}, {"pointers"}},
    {{"base"}, {"strip"}, {"pointers-file", UsageItem::NameOptional}},
    {{"rom"}, {"table-at"}, {"count"}, {"map"}},
    {{"rom"}, {"scan"}, {"map", UsageItem::Optional}, {"entry", UsageItem::Repeated}},
    {{"rom"}, {"table-at"}, {"replace"}, {"patched"}},
    {{"apply"}, {"rom"}, {"patched"}},
};

// The leading newline leaves a blank line between the usage lines and this paragraph.
constexpr const char* kAbout =
    "\n"
    "Works out the tracks of a music pointer table (start, end, number, size) and\n"
    "writes them as the pointer report of a TalloCalc round, byte for byte, or as\n"
    "CSV, TSV or JSON. Reads tables from game files in the layouts music drivers\n"
    "keep, maps pointers through a console's address space, cuts the tracks out,\n"
    "draws the bank, and finds the tables a game file may hold. Puts new songs\n"
    "back into a game file's table (the entries repointed, the checksums made\n"
    "right) as a patched copy or an IPS or BPS patch, and applies such patches.\n";

// Appended after every option group, so the value forms and exit statuses close the help.
constexpr const char* kForms =
    "\n"
    "HEX, OFFSET, BYTES: 1 to 8 hex digits, optionally after 0x, 0X or $. N and K:\n"
    "decimal, or hex after 0x or $. Pointers: hex digits in tokens separated by\n"
    "spaces, line ends or commas, each token optionally after 0x, 0X or $; every\n"
    "token has 2 digits (bytes, joined in pairs: '80 12 8A 40' is 8012 8A40) or\n"
    "every token a multiple of 4. Round answers (--cntr-opt ...): a decimal number\n"
    "from -32768 to 32767, &H with up to 4 hex digits or &O with up to 6 octal.\n"
    "\n"
    "CSV and TSV: a header 'track,start,end,size,flags' (a table read as numbers:\n"
    "'track,entry,bank,pointer,start,end,size,bytes,flags'), then a line a track;\n"
    "JSON: {\"settings\": {...}, \"tracks\": [{\"track\": 0, \"start\": ..., ...}]}.\n"
    "Flags: duplicate, backwards, outside, open, past-end.\n"
    "\n"
    "Exit status: 0 done (--scan: tables found); 1 a file could not be read or\n"
    "written, a track could not be cut out, --scan found nothing, a new song fits\n"
    "nowhere, a patch does not fit the file it is applied to, or (with --as-typed)\n"
    "the round reported errors; 2 wrong usage or invalid input (nothing is\n"
    "written).\n";

// Words of text wrapped into lines of at most kWidth, each indented.
void Wrap(std::string& out, std::string_view text, size_t indent, size_t firstUsed) {
    // used counts the characters already on the current line; firstUsed lets the first line
    // continue after text the caller already wrote, such as a synopsis padded to kHelpColumn.
    size_t used = firstUsed;
    // lineEmpty keeps a word longer than the remaining width from wrapping forever: a word is
    // always placed on an empty line, even if it overruns kWidth.
    bool lineEmpty = true;
    while (!text.empty()) {
        // Words are split at single spaces; when no space is left, the rest is the last word and
        // text becomes empty, which ends the loop.
        const size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        // Wraps only when the line already holds a word and one space plus this word would pass
        // kWidth. For example, used 75 with a 4-letter word gives 80 > 79 and wraps, but a
        // 3-letter word gives 79 and fits.
        if (!lineEmpty && used + 1 + word.size() > kWidth) {
            out += '\n';
            out.append(indent, ' ');
            used = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += ' ';
            ++used;
        }
        out += word;
        used += word.size();
        lineEmpty = false;
    }
    // Each call ends its text with a newline, so the next option starts on a fresh line; empty
    // text adds only the newline.
    out += '\n';
}

// For example, short name 'x', name "abc" and value name "N" give "-x, --abc N"; without a short
// name the result is "--abc N"; an option without a value has no value part.
std::string Synopsis(const OptionDecl& o) {
    std::string s = o.shortName ? std::string("-") + o.shortName + ", " : std::string();
    s += "--" + std::string(o.name);
    if (o.kind != ValueKind::None) s += " " + std::string(o.valueName);
    return s;
}

// A linear search of AllOptions. A kUsage entry that names no declared option aborts the process
// the first time the usage lines are built.
const OptionDecl& Declaration(std::string_view name) {
    for (const OptionDecl& o : AllOptions())
        if (o.name == name) return o;
    std::abort();  // a usage line names an option that is not declared
}

// Each kUsage row gives one line. The first starts "Usage: " and the later ones start with seven
// spaces, so the program names line up. Every line ends with " [OPTION]...".
std::string UsageLines() {
    std::string text;
    for (const auto& line : kUsage) {
        // text is empty only before the first row, so only that row gets the "Usage:" prefix.
        text += text.empty() ? "Usage: " : "       ";
        text += kProgramName;
        for (const UsageItem& item : line) {
            // Empty options are the unused trailing slots of a four-item row.
            if (item.option.empty()) continue;
            const OptionDecl& o = Declaration(item.option);
            const std::string name = "--" + std::string(o.name);
            // The value name comes from the declaration, so usage lines and the option list show
            // the same value names.
            const std::string value =
                o.kind == ValueKind::None ? "" : " " + std::string(o.valueName);
            switch (item.form) {
                case UsageItem::Given: text += " " + name + value; break;
                case UsageItem::Optional: text += " [" + name + value + "]"; break;
                case UsageItem::NameOptional: text += " [" + name + "]" + value; break;
                case UsageItem::Repeated: text += " [" + name + value + "]..."; break;
            }
        }
        text += " [OPTION]...\n";
    }
    return text;
}

}  // namespace

// Output order: usage lines, kAbout, then one titled section per group in the order listed below,
// with options in declaration order inside each group, then kForms. Only groups in this list are
// printed.
std::string HelpText() {
    std::string text = UsageLines() + kAbout;
    for (OptionGroup group : {OptionGroup::Input, OptionGroup::GameFile, OptionGroup::Scan,
                              OptionGroup::SongsBack, OptionGroup::Output,
                              OptionGroup::Information}) {
        text += "\n";
        text += GroupTitle(group);
        text += ":\n";
        for (const OptionDecl& o : AllOptions()) {
            if (o.group != group) continue;
            std::string head = "  " + Synopsis(o);
            text += head;
            // A synopsis that would leave fewer than two spaces before kHelpColumn puts its help
            // on the next line, indented to that column. A 22-character head gives 22 + 2 = 24,
            // which is not > 24, so two spaces pad it to column 24; a 23-character head moves the
            // help to the next line.
            if (head.size() + 2 > kHelpColumn) {
                text += '\n';
                text.append(kHelpColumn, ' ');
            } else {
                text.append(kHelpColumn - head.size(), ' ');
            }
            // The line already holds kHelpColumn characters at this point, and continuation lines
            // use the same indent, so the help forms an aligned column.
            Wrap(text, o.help, kHelpColumn, kHelpColumn);
        }
        // The "--" entry is not in the option table, so it is written by hand at the end of the
        // Information group.
        if (group == OptionGroup::Information)
            text += "  --                    end of the options\n";
    }
    text += kForms;
    return text;
}

namespace {

// Puts sep between words, with nothing before the first or after the last; an empty vector gives
// "".
std::string Join(const std::vector<std::string>& words, const char* sep) {
    std::string s;
    for (size_t i = 0; i < words.size(); ++i) s += (i ? sep : "") + words[i];
    return s;
}

// Inside single quotes of a POSIX shell, fish or zsh.
std::string SingleQuoted(std::string_view s) {
    std::string quoted;
    // Each ' becomes '\'' (close the quote, an escaped quote, reopen), so the result can go
    // between single quotes; the caller adds the outer quotes.
    for (char c : s) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted;
}

// The entry fields by what they are. A layout has one pointer field and at
// most one bank field, so once they are typed they are not offered again;
// a step is offered as "x", its byte count typed after it.
struct LayoutKinds {
    // pointer holds the fields starting with 'p'; step holds "x" once for each field starting with
    // 'x'; bank holds every other field.
    std::vector<std::string> pointer, bank, step;
};

// Sorts LayoutFields by first letter. Several x-fields give several "x" entries in step.
LayoutKinds KindsOfFields() {
    LayoutKinds k;
    for (std::string_view f : LayoutFields()) {
        if (f.starts_with('p'))
            k.pointer.emplace_back(f);
        else if (f.starts_with('x'))
            k.step.emplace_back(f.substr(0, 1));
        else
            k.bank.emplace_back(f);
    }
    return k;
}

// What completes an option's value.
struct ValueCompletion {
    // Nothing is kept for every value kind that CompletionOf does not handle.
    enum Kind { Nothing, Files, Folders, Words, Fields } kind = Nothing;
    std::vector<std::string> words;  // Words
    std::string suffix;              // Files: only names ending in "." suffix
};

// For a file, the suffix is what follows the last dot of the value name: "NAME.ips" gives "ips". A
// value name without a dot gives an empty suffix, so any file completes.
ValueCompletion CompletionOf(const OptionDecl& o) {
    ValueCompletion c;
    switch (o.kind) {
        case ValueKind::File: {
            c.kind = ValueCompletion::Files;
            const size_t dot = o.valueName.rfind('.');
            if (dot != std::string_view::npos) c.suffix = o.valueName.substr(dot + 1);
            break;
        }
        case ValueKind::Folder: c.kind = ValueCompletion::Folders; break;
        case ValueKind::Map:
            c.kind = ValueCompletion::Words;
            for (std::string_view m : MapNames()) c.words.emplace_back(m);
            break;
        case ValueKind::Choice:
            c.kind = ValueCompletion::Words;
            for (std::string_view w : o.choices) c.words.emplace_back(w);
            break;
        case ValueKind::Layout: c.kind = ValueCompletion::Fields; break;
        default: break;
    }
    return c;
}

// One line of help for the shells that show descriptions: the help up to
// its first ';', without its asides in parentheses, cut at a word.
std::string Brief(std::string_view help) {
    std::string s;
    int depth = 0;
    for (char c : help) {
        if (c == '(') {
            // When the outermost parenthesis opens, a space just before it is dropped, so "a (b)
            // c" becomes "a c", not "a  c". Nested parentheses only raise depth.
            if (depth++ == 0 && !s.empty() && s.back() == ' ') s.pop_back();
        } else if (c == ')') {
            // A ')' with no matching '(' is dropped, and depth never goes below zero.
            if (depth > 0) --depth;
        } else if (depth == 0) {
            s += c;
        }
    }
    // find returns npos when there is no ';', and the min then keeps the whole string.
    s.resize(std::min(s.size(), s.find(';')));
    constexpr size_t kMost = 70;
    // A text over 70 characters is cut at the last space at or before index 67. Trailing commas
    // and colons are then stripped and "..." appended, so the result is at most 70 characters.
    if (s.size() > kMost) {
        s.resize(s.rfind(' ', kMost - 3));
        while (!s.empty() && (s.back() == ',' || s.back() == ':')) s.pop_back();
        s += "...";
    }
    return s;
}

// Gathers every short and long spelling into names, for completing a word that starts with '-'.
// longNames holds only the long spellings, so the script can expand an abbreviated long option in
// prev to its full name before the case statement.
std::string Bash() {
    const LayoutKinds fields = KindsOfFields();
    std::vector<std::string> names, longNames;
    // Options whose values complete alike share one case arm.
    std::vector<std::pair<std::string, std::string>> arms;  // action, patterns
    for (const OptionDecl& o : AllOptions()) {
        const std::string name = "--" + std::string(o.name);
        names.push_back(name);
        longNames.push_back(name);
        if (o.shortName) names.push_back(std::string("-") + o.shortName);
        // Options without a value get no case arm, so the word after them falls through to
        // option-name or file completion.
        if (o.kind == ValueKind::None) continue;
        // A pattern such as "--abc|-x" matches either spelling of the option in prev.
        std::string pattern = name;
        if (o.shortName) pattern += std::string("|-") + o.shortName;
        const ValueCompletion c = CompletionOf(o);
        std::string action;
        switch (c.kind) {
            // ":" is the shell no-op: the arm runs nothing and returns with COMPREPLY empty, so a
            // free-form value completes nothing.
            case ValueCompletion::Nothing: action = ":"; break;
            case ValueCompletion::Files:
                // The suffix is passed as $1 of _tallocalc_report_files, which then offers folders
                // and files ending in it.
                action = "_tallocalc_report_files" + (c.suffix.empty() ? "" : " " + c.suffix);
                break;
            case ValueCompletion::Folders: action = "_tallocalc_report_files -d"; break;
            case ValueCompletion::Words:
                // compgen -W keeps only the listed words that start with what is typed in $cur.
                action = "COMPREPLY=($(compgen -W '" + Join(c.words, " ") + "' -- \"$cur\"))";
                break;
            case ValueCompletion::Fields:
                // The three quoted lists arrive as $1, $2 and $3 of _tallocalc_report_fields:
                // pointer fields, bank fields and steps.
                action = "_tallocalc_report_fields '" + Join(fields.pointer, " ") + "' '" +
                         Join(fields.bank, " ") + "' '" + Join(fields.step, " ") + "'";
                break;
        }
        // Arms are matched by their exact action text and kept in first-seen order. Two options
        // with the same word list therefore share one arm, such as "--a|--b)".
        auto arm = std::find_if(arms.begin(), arms.end(),
                                [&](const auto& a) { return a.first == action; });
        if (arm == arms.end())
            arms.emplace_back(action, pattern);
        else
            arm->second += "|" + pattern;
    }
    // Each arm returns after its action, so the option-name and file fallbacks after the case
    // never run for an option's value.
    std::string cases;
    for (const auto& [action, patterns] : arms)
        cases += "        " + patterns + ")\n            " + action + "\n            return ;;\n";

    // The script's own steps run in this order: fold bash's separate "=" word back into cur and
    // prev, complete files after "--", expand a long-option prefix, dispatch on prev, then offer
    // option names or files.
    return "# bash completion for tallocalc-report (made by tallocalc-report --completion bash)\n"
           "\n"
           "# File names; -d: folders only; a suffix: files ending in it, and folders.\n"
           "_tallocalc_report_files() {\n"
           "    if declare -F _filedir >/dev/null; then\n"
           "        _filedir \"$@\"\n"
           "        return\n"
           "    fi\n"
           "    local IFS=$'\\n'\n"
           "    if [[ $1 == -d ]]; then\n"
           "        COMPREPLY=($(compgen -d -- \"$cur\"))\n"
           "    elif [[ -n $1 ]]; then\n"
           "        COMPREPLY=($(compgen -d -- \"$cur\") $(compgen -f -X \"!*.$1\" -- \"$cur\"))\n"
           "    else\n"
           "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
           "    fi\n"
           "    compopt -o filenames 2>/dev/null\n"
           "}\n"
           "\n"
           "# The fields of --entry, comma-separated: POINTER-FIELDS BANK-FIELDS STEPS.\n"
           "# A layout has one pointer field and one bank field at most.\n"
           "_tallocalc_report_fields() {\n"
           "    local done= last=$cur field offer=$3 pointer=1 bank=1\n"
           "    if [[ $cur == *,* ]]; then\n"
           "        done=${cur%,*},\n"
           "        last=${cur##*,}\n"
           "    fi\n"
           "    local IFS=,\n"
           "    for field in $done; do\n"
           "        [[ \" $1 \" == *\" $field \"* ]] && pointer=\n"
           "        [[ \" $2 \" == *\" $field \"* ]] && bank=\n"
           "    done\n"
           "    [[ -n $bank ]] && offer=\"$2 $offer\"\n"
           "    [[ -n $pointer ]] && offer=\"$1 $offer\"\n"
           "    IFS=$' \\t\\n'\n"
           "    COMPREPLY=($(compgen -P \"$done\" -W \"$offer\" -- \"$last\"))\n"
           "    compopt -o nospace 2>/dev/null\n"
           "}\n"
           "\n"
           "_tallocalc_report() {\n"
           "    local cur prev i\n"
           "    COMPREPLY=()\n"
           "    cur=${COMP_WORDS[COMP_CWORD]}\n"
           "    prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "    # bash makes the '=' of --name=value a word of its own.\n"
           "    if [[ $cur == = && $prev == --?* ]]; then\n"
           "        cur=\n"
           "    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then\n"
           "        prev=${COMP_WORDS[COMP_CWORD-2]}\n"
           "    fi\n"
           "    # After -- every word is a file.\n"
           "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "        if [[ ${COMP_WORDS[i]} == -- ]]; then\n"
           "            _tallocalc_report_files\n"
           "            return\n"
           "        fi\n"
           "    done\n"
           "    # A long option may be cut to any prefix that names one option.\n"
           "    if [[ $prev == --?* ]]; then\n"
           "        local -a full=($(compgen -W '" + Join(longNames, " ") + "' -- \"$prev\"))\n"
           "        ((${#full[@]} == 1)) && prev=${full[0]}\n"
           "    fi\n"
           "    case $prev in\n" +
           cases +
           "    esac\n"
           "    if [[ $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W '" + Join(names, " ") + "' -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    _tallocalc_report_files\n"
           "}\n"
           "complete -F _tallocalc_report tallocalc-report\n";
}

// In the [description] of an _arguments decl.
std::string ZshDescription(std::string_view s) {
    // Backslash-escapes '[', ']' and '\' so they cannot end the description inside brackets. The
    // result is then quoted for the single quotes that wrap the whole spec.
    std::string out;
    for (char c : s) {
        if (c == '[' || c == ']' || c == '\\') out += '\\';
        out += c;
    }
    return SingleQuoted(out);
}

// Builds one _arguments spec per option: an optional "*" for a repeatable option, an exclusion
// list and brace pair when there is a short name, a bracketed description from Brief, then
// ":message:action" for an option with a value.
std::string Zsh() {
    const LayoutKinds fields = KindsOfFields();
    std::string specs;
    for (const OptionDecl& o : AllOptions()) {
        const std::string name = "--" + std::string(o.name);
        const std::string valueName = ":" + SingleQuoted(o.valueName) + ":";
        std::string value;
        if (o.kind != ValueKind::None) {
            const ValueCompletion c = CompletionOf(o);
            switch (c.kind) {
                // An action of a single space makes _arguments show the message without offering
                // any completions.
                case ValueCompletion::Nothing: value = valueName + " "; break;
                case ValueCompletion::Files:
                    value = valueName + "_files" +
                            (c.suffix.empty() ? "" : " -g \"*." + SingleQuoted(c.suffix) + "\"");
                    break;
                case ValueCompletion::Folders: value = valueName + "_files -/"; break;
                case ValueCompletion::Words:
                    value = valueName + "(" + Join(c.words, " ") + ")";
                    break;
                case ValueCompletion::Fields: value = valueName + "_tallocalc_report_fields"; break;
            }
        }
        // The "=" after the name lets zsh take the value either after "=" in the same word or as
        // the next word.
        const std::string eq = o.kind == ValueKind::None ? "" : "=";
        const std::string repeat = o.repeatable ? "*" : "";
        const std::string description = "[" + ZshDescription(Brief(o.help)) + "]";
        // The exclusion list "(--name -x)" stops either spelling from being offered once one has
        // been given, and the braces make one spec for each spelling.
        if (o.shortName)
            specs += "    '" + repeat + "(" + name + " -" + o.shortName + ")'{-" + o.shortName +
                     "," + name + eq + "}'" + description + value + "' \\\n";
        else
            specs += "    '" + repeat + name + eq + description + value + "' \\\n";
    }
    // The last spec, '*:pointers file:_files', completes any number of plain arguments as files.
    return "#compdef tallocalc-report\n"
           "# zsh completion for tallocalc-report (made by tallocalc-report --completion zsh)\n"
           "\n"
           "# The fields of --entry, comma-separated. A layout has one pointer field\n"
           "# and one bank field at most.\n"
           "(( $+functions[_tallocalc_report_fields] )) ||\n"
           "_tallocalc_report_fields() {\n"
           "    local -a pointer=(" + Join(fields.pointer, " ") + ") bank=(" +
           Join(fields.bank, " ") + ") step=(" + Join(fields.step, " ") + ") offer\n"
           "    local field has_pointer has_bank\n"
           "    if [[ $PREFIX == *,* ]]; then\n"
           "        for field in ${(s:,:)${PREFIX%,*}}; do\n"
           "            (( ${pointer[(Ie)$field]} )) && has_pointer=1\n"
           "            (( ${bank[(Ie)$field]} )) && has_bank=1\n"
           "        done\n"
           "    fi\n"
           "    [[ -n $has_pointer ]] || offer+=($pointer)\n"
           "    [[ -n $has_bank ]] || offer+=($bank)\n"
           "    compset -P '*,'\n"
           "    local ret=1\n"
           "    compadd -q -S , -a offer && ret=0\n"
           "    compadd -S '' -a step && ret=0\n"
           "    return ret\n"
           "}\n"
           "\n"
           "_arguments -s -S \\\n" +
           specs + "    '*:pointers file:_files'\n";
}

// Writes the shared helper function for --entry fields, then one "complete" line per option, each
// ending with the Brief of its help as its description.
std::string Fish() {
    const LayoutKinds fields = KindsOfFields();
    std::string lines =
        "# fish completion for tallocalc-report (made by tallocalc-report --completion fish)\n"
        "\n"
        "# The fields of --entry, comma-separated. A layout has one pointer field\n"
        "# and one bank field at most.\n"
        "function __tallocalc_report_fields\n"
        "    set -l pointer " + Join(fields.pointer, " ") + "\n"
        "    set -l bank " + Join(fields.bank, " ") + "\n"
        "    set -l token (string replace -r -- '^--[^=]*=' '' (commandline -ct))\n"
        "    set -l done (string match -r -- '^.*,' $token)\n"
        "    set -q done[1]; or set done ''\n"
        "    set -l offer\n"
        "    set -l used (string split -n , -- $done)\n"
        "    set -l has_pointer 0\n"
        "    set -l has_bank 0\n"
        "    for field in $used\n"
        "        contains -- $field $pointer; and set has_pointer 1\n"
        "        contains -- $field $bank; and set has_bank 1\n"
        "    end\n"
        "    test $has_pointer = 1; or set -a offer $pointer\n"
        "    test $has_bank = 1; or set -a offer $bank\n"
        "    set -a offer " + Join(fields.step, " ") + "\n"
        "    printf '%s\\n' $done$offer\n"
        "end\n"
        "\n";
    for (const OptionDecl& o : AllOptions()) {
        std::string line = "complete -c tallocalc-report -l " + std::string(o.name);
        if (o.shortName) line += std::string(" -s ") + o.shortName;
        if (o.kind != ValueKind::None) {
            const ValueCompletion c = CompletionOf(o);
            switch (c.kind) {
                // -x needs a value and turns off file completion, so nothing is offered.
                case ValueCompletion::Nothing: line += " -x"; break;
                case ValueCompletion::Files:
                    // Without a suffix, -r -F needs a value and offers any file. With a suffix,
                    // __fish_complete_suffix supplies the candidates, and -k keeps the order it
                    // gives.
                    if (c.suffix.empty())
                        line += " -r -F";
                    else
                        line += " -k -x -a '(__fish_complete_suffix ." +
                                SingleQuoted(c.suffix) + ")'";
                    break;
                case ValueCompletion::Folders:
                    line += " -x -a '(__fish_complete_directories)'";
                    break;
                case ValueCompletion::Words: line += " -x -a '" + Join(c.words, " ") + "'"; break;
                case ValueCompletion::Fields:
                    line += " -x -a '(__tallocalc_report_fields)'";
                    break;
            }
        }
        line += " -d '" + SingleQuoted(Brief(o.help)) + "'\n";
        lines += line;
    }
    return lines;
}

}  // namespace

// kScripts must list the builders in the same order as kCompletionShells; the static_assert only
// checks that the two counts match. Any other shell name gives "".
std::string CompletionScript(std::string_view shell) {
    // In the order of kCompletionShells.
    constexpr std::string (*kScripts[])() = {Bash, Zsh, Fish};
    static_assert(std::size(kScripts) == std::size(kCompletionShells));
    for (size_t i = 0; i < std::size(kScripts); ++i)
        if (shell == kCompletionShells[i]) return kScripts[i]();
    return "";
}

}  // namespace tc
