// Long options by any unambiguous prefix, "--name=value" or "--name
// value", short options as "-o FILE" or "-oFILE", operands anywhere, "--"
// ending the options.
#include "batch/command_line.h"

#include "batch/option_checks.h"
#include "batch/option_table.h"
#include "text/shown_value.h"

namespace tc {

namespace {

BatchCommandLine Usage(const std::string& message) {
    BatchCommandLine r;
    r.action = BatchCommandLine::Action::Usage;
    r.message = message;
    return r;
}

// The option a long name stands for: itself, or the one option it is a
// prefix of. Null with why when none or several.
const OptionDecl* FindLong(std::string_view name, std::string& why) {
    std::vector<const OptionDecl*> candidates;
    for (const OptionDecl& o : AllOptions()) {
        if (o.name == name) return &o;
        // An exact name returns at once, even when it is also the prefix of a longer name; an
        // empty name, as from "--=x", collects no candidates and so is unknown.
        if (!name.empty() && o.name.substr(0, name.size()) == name) candidates.push_back(&o);
    }
    if (candidates.size() == 1) return candidates.front();
    const std::string shown = Quoted("--" + std::string(name));
    if (candidates.empty()) {
        why = "unknown option " + shown + " (try --help)";
    } else {
        why = "option " + shown + " is ambiguous: it could be ";
        for (size_t i = 0; i < candidates.size(); ++i) {
            // No separator before the first name, " or " before the last and ", " elsewhere: three
            // candidates read "--a, --b or --c".
            why += i == 0 ? "" : (i + 1 == candidates.size() ? " or " : ", ");
            why += "--" + std::string(candidates[i]->name);
        }
    }
    return nullptr;
}

const OptionDecl* FindShort(char c) {
    for (const OptionDecl& o : AllOptions())
        if (o.shortName != 0 && o.shortName == c) return &o;
    return nullptr;
}

}  // namespace

BatchCommandLine ParseBatchOptions(const std::vector<std::string>& args) {
    BatchCommandLine result;
    std::vector<std::string> operands;
    std::vector<const OptionDecl*> seen;
    bool optionsEnded = false;

    for (size_t k = 0; k < args.size(); ++k) {
        const std::string& arg = args[k];
        // A lone "-" and an empty argument are operands, as is everything after "--".
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const OptionDecl* decl = nullptr;
        std::string shown, value;
        bool inlineValue = false;
        // rfind at position 0 only tests whether arg starts with "--".
        if (arg.rfind("--", 0) == 0) {
            std::string_view name = std::string_view(arg).substr(2);
            const size_t eq = name.find('=');
            if (eq != std::string_view::npos) {
                value = std::string(name.substr(eq + 1));
                name = name.substr(0, eq);
                inlineValue = true;
            }
            std::string why;
            decl = FindLong(name, why);
            if (!decl) return Usage(why);
            shown = "--" + std::string(decl->name);
        } else {
            // arg has at least two characters here, since "-" alone went to the operands.
            decl = FindShort(arg[1]);
            if (!decl) return Usage("unknown option " + Quoted(arg) + " (try --help)");
            shown = std::string("-") + arg[1];
            if (arg.size() > 2) {
                // Flags cannot be bundled: "-xy" for a flag x is refused rather than read as two
                // options.
                if (decl->kind == ValueKind::None)
                    return Usage("unknown option " + Quoted(arg) + " (try --help)");
                value = arg.substr(2);
                inlineValue = true;
            }
        }

        // Help and version end the parse as soon as they are met, so later arguments, even wrong
        // ones, are never looked at.
        if (decl->name == "help") {
            result.action = BatchCommandLine::Action::Help;
            return result;
        }
        if (decl->name == "version") {
            result.action = BatchCommandLine::Action::Version;
            return result;
        }
        if (decl->kind == ValueKind::None) {
            if (inlineValue) return Usage("option " + shown + " takes no value");
        } else if (!inlineValue) {
            if (k + 1 >= args.size()) return Usage("option " + shown + " needs a value");
            // The next argument is taken as the value even when it starts with '-'.
            value = args[++k];
        }
        // Comparing declarations, not spellings, makes a long name, its prefix and its short form
        // all count as the same option.
        for (const OptionDecl* s : seen)
            if (s == decl && !decl->repeatable) return Usage("option " + shown + " given twice");
        seen.push_back(decl);
        std::string why;
        // Each value is decoded into the options as it is read; a bad value ends the parse with
        // its own reason.
        if (!decl->set(result.options, value, why)) return Usage(shown + ": " + why);
        // Completion ends the parse only after its value is stored, so the caller can read it.
        if (decl->name == "completion") {
            result.action = BatchCommandLine::Action::Completion;
            return result;
        }
    }

    std::string message;
    // Only a line that passes every option on its own is checked as a whole; this check also fills
    // in the table the run uses.
    if (!CheckOptions(result.options, operands, seen, result.table, message))
        return Usage(message);
    result.action = BatchCommandLine::Action::Run;
    return result;
}

}  // namespace tc
