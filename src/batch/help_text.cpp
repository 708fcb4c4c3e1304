#include "batch/help_text.h"

#include <vector>

#include "batch/option_table.h"

namespace tc {

namespace {

constexpr size_t kWidth = 79;
constexpr size_t kHelpColumn = 24;

constexpr const char* kUsage =
    "Usage: tallocalc-report --base HEX --strip HEX --pointers TEXT [OPTION]...\n"
    "       tallocalc-report --base HEX --strip HEX [--pointers-file] FILE [OPTION]...\n"
    "       tallocalc-report --rom FILE --table-at OFFSET --count N --map NAME [OPTION]...\n"
    "       tallocalc-report --rom FILE --scan [--map NAME] [--entry LAYOUT]... [OPTION]...\n"
    "\n"
    "Works out the tracks of a music pointer table (start, end, number, size) and\n"
    "writes them as the pointer report of a TalloCalc round, byte for byte, or as\n"
    "CSV, TSV or JSON. Reads tables from game files in the layouts music drivers\n"
    "keep, maps pointers through a console's address space, cuts the tracks out,\n"
    "draws the bank, and finds the tables a game file may hold.\n";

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
    "written, a track could not be cut out, --scan found nothing, or (with\n"
    "--as-typed) the round reported errors; 2 wrong usage or invalid input\n"
    "(nothing is written).\n";

// Words of text wrapped into lines of at most kWidth, each indented.
void Wrap(std::string& out, std::string_view text, size_t indent, size_t firstUsed) {
    size_t used = firstUsed;
    bool lineEmpty = true;
    while (!text.empty()) {
        const size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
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
    out += '\n';
}

std::string Synopsis(const OptionSpec& o) {
    std::string s = o.shortName ? std::string("-") + o.shortName + ", " : std::string();
    s += "--" + std::string(o.name);
    if (o.kind != ValueKind::None) s += " " + std::string(o.valueName);
    return s;
}

}  // namespace

std::string HelpText() {
    std::string text = kUsage;
    for (OptionGroup group : {OptionGroup::Input, OptionGroup::GameFile, OptionGroup::Scan,
                              OptionGroup::Output, OptionGroup::Information}) {
        text += "\n";
        text += GroupTitle(group);
        text += ":\n";
        for (const OptionSpec& o : AllOptions()) {
            if (o.group != group) continue;
            std::string head = "  " + Synopsis(o);
            text += head;
            if (head.size() + 2 > kHelpColumn) {
                text += '\n';
                text.append(kHelpColumn, ' ');
            } else {
                text.append(kHelpColumn - head.size(), ' ');
            }
            Wrap(text, o.help, kHelpColumn, kHelpColumn);
        }
        if (group == OptionGroup::Information)
            text += "  --                    end of the options\n";
    }
    text += kForms;
    return text;
}

namespace {

std::string Join(const std::vector<std::string>& words, const char* sep) {
    std::string s;
    for (size_t i = 0; i < words.size(); ++i) s += (i ? sep : "") + words[i];
    return s;
}

std::vector<std::string> Choices(const OptionSpec& o) {
    std::vector<std::string> v;
    if (o.kind == ValueKind::Map)
        for (std::string_view m : MapNames()) v.emplace_back(m);
    else if (o.kind == ValueKind::Layout)
        for (std::string_view f : LayoutFields()) v.emplace_back(f == "xN" ? "x" : f);
    else
        for (std::string_view c : o.choices) v.emplace_back(c);
    return v;
}

// One line of help, for the shells that show descriptions.
std::string Short(const OptionSpec& o) {
    std::string s(o.help.substr(0, o.help.find(';')));
    const size_t paren = s.find(" (");
    if (paren != std::string::npos) s.resize(paren);
    if (s.size() > 70) s = s.substr(0, 67) + "...";
    std::string quoted;
    for (char c : s) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted;
}

std::string Bash() {
    std::vector<std::string> names, valued;
    std::string cases;
    for (const OptionSpec& o : AllOptions()) {
        names.push_back("--" + std::string(o.name));
        if (o.shortName) names.push_back(std::string("-") + o.shortName);
        if (o.kind == ValueKind::None) continue;
        std::string pattern = "--" + std::string(o.name);
        if (o.shortName) pattern += std::string("|-") + o.shortName;
        valued.push_back(pattern);
        std::string action;
        switch (o.kind) {
            case ValueKind::File: action = "_tallocalc_report_files"; break;
            case ValueKind::Folder: action = "_tallocalc_report_files -d"; break;
            case ValueKind::Choice:
            case ValueKind::Map:
                action = "COMPREPLY=($(compgen -W '" + Join(Choices(o), " ") + "' -- \"$cur\"))";
                break;
            case ValueKind::Layout:
                action = "_tallocalc_report_fields '" + Join(Choices(o), " ") + "'";
                break;
            default: action = "COMPREPLY=()"; break;
        }
        cases += "        " + pattern + ")\n            " + action + "\n            return ;;\n";
    }
    return "# bash completion for tallocalc-report (made by tallocalc-report --completion bash)\n"
           "_tallocalc_report_files() {\n"
           "    local IFS=$'\\n'\n"
           "    COMPREPLY=($(compgen -f ${1:+-d} -- \"$cur\"))\n"
           "    compopt -o filenames 2>/dev/null\n"
           "}\n"
           "_tallocalc_report_fields() {\n"
           "    local prefix=\"\" last=\"$cur\"\n"
           "    case \"$cur\" in *,*) prefix=\"${cur%,*},\"; last=\"${cur##*,}\" ;; esac\n"
           "    COMPREPLY=($(compgen -P \"$prefix\" -W \"$1\" -- \"$last\"))\n"
           "    compopt -o nospace 2>/dev/null\n"
           "}\n"
           "_tallocalc_report() {\n"
           "    local cur prev\n"
           "    COMPREPLY=()\n"
           "    cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
           "    prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
           "    case \"$cur\" in --*=*)\n"
           "        prev=\"${cur%%=*}\"; cur=\"${cur#*=}\" ;;\n"
           "    esac\n"
           "    case \"$prev\" in\n" +
           cases +
           "    esac\n"
           "    if [[ \"$cur\" == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W '" + Join(names, " ") + "' -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    _tallocalc_report_files\n"
           "}\n"
           "complete -F _tallocalc_report tallocalc-report\n";
}

std::string Zsh() {
    std::string specs;
    for (const OptionSpec& o : AllOptions()) {
        const std::string name = "--" + std::string(o.name);
        std::string value;
        switch (o.kind) {
            case ValueKind::None: break;
            case ValueKind::File: value = ":" + std::string(o.valueName) + ":_files"; break;
            case ValueKind::Folder: value = ":" + std::string(o.valueName) + ":_files -/"; break;
            case ValueKind::Choice:
            case ValueKind::Map:
                value = ":" + std::string(o.valueName) + ":(" + Join(Choices(o), " ") + ")";
                break;
            case ValueKind::Layout:
                value = ":" + std::string(o.valueName) + ":_sequence compadd - " +
                        Join(Choices(o), " ");
                break;
            default: value = ":" + std::string(o.valueName) + ": "; break;
        }
        const std::string eq = o.kind == ValueKind::None ? "" : "=";
        const std::string repeat = o.repeatable ? "*" : "";
        if (o.shortName)
            specs += "    '" + repeat + "(" + name + " -" + o.shortName + ")'{-" + o.shortName +
                     "," + name + eq + "}'[" + Short(o) + "]" + value + "' \\\n";
        else
            specs += "    '" + repeat + name + eq + "[" + Short(o) + "]" + value + "' \\\n";
    }
    return "#compdef tallocalc-report\n"
           "# zsh completion for tallocalc-report (made by tallocalc-report --completion zsh)\n"
           "_arguments -s \\\n" +
           specs + "    '*:pointers file:_files'\n";
}

std::string Fish() {
    std::string lines =
        "# fish completion for tallocalc-report (made by tallocalc-report --completion fish)\n"
        "complete -c tallocalc-report -f\n";
    for (const OptionSpec& o : AllOptions()) {
        std::string line = "complete -c tallocalc-report -l " + std::string(o.name);
        if (o.shortName) line += std::string(" -s ") + o.shortName;
        switch (o.kind) {
            case ValueKind::None: break;
            case ValueKind::File: line += " -r -F"; break;
            case ValueKind::Folder: line += " -r -a '(__fish_complete_directories)'"; break;
            case ValueKind::Choice:
            case ValueKind::Map:
            case ValueKind::Layout: line += " -x -a '" + Join(Choices(o), " ") + "'"; break;
            default: line += " -x"; break;
        }
        line += " -d '" + Short(o) + "'\n";
        lines += line;
    }
    lines += "complete -c tallocalc-report -F\n";
    return lines;
}

}  // namespace

std::string CompletionScript(std::string_view shell) {
    if (shell == "bash") return Bash();
    if (shell == "zsh") return Zsh();
    if (shell == "fish") return Fish();
    return "";
}

}  // namespace tc
