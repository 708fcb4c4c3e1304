/*
 * Turns the batch command's arguments into options or a verdict. Each argument is matched by name
 * against a table of text options and a table of 16-bit integer options, whose entries point
 * straight into the result's fields. A value comes inline after "=" (or after "-o") or from the
 * next argument. The first --help, --version or mistake returns at once; after the loop the
 * required options and the choice of pointer source are checked.
 */
#include "report/batch_options.h"

#include "console/integer_answer.h"

namespace tc {

namespace {

// The options in the returned result keep their defaults, so a caller should read only the
// message.
BatchCommandLine Usage(const std::string& message) {
    BatchCommandLine r;
    r.action = BatchCommandLine::Action::Usage;
    r.message = message;
    return r;
}

}  // namespace

BatchCommandLine ParseBatchOptions(const std::vector<std::string>& args) {
    BatchCommandLine result;
    BatchOptions& o = result.options;
    struct IntOption {
        const char* name;
        int16_t* target;
        // Marks a repeat, since an integer field has no empty state to tell a second mention
        // apart, unlike the optional text fields.
        bool seen;
    } ints[] = {{"--cntr-opt", &o.cntrOpt, false},
                {"--cntr-base", &o.cntrBase, false},
                {"--endian-opt", &o.endianOpt, false},
                {"--negfix", &o.negfix, false}};
    struct TextOption {
        const char* name;
        std::optional<std::string>* target;
    } texts[] = {{"--base", &o.base},
                 {"--strip", &o.strip},
                 {"--pointers", &o.pointers},
                 {"--pointers-file", &o.pointersFile},
                 {"--output", &o.output}};

    for (size_t k = 0; k < args.size(); ++k) {
        const std::string& arg = args[k];
        if (arg == "--help" || arg == "--version") {
            result.action = arg == "--help" ? BatchCommandLine::Action::Help
                                            : BatchCommandLine::Action::Version;
            return result;
        }
        // "--name value", "--name=value", "-o value", "-ovalue".
        std::string name = arg, shown = arg, value;
        bool inlineValue = false;
        // rfind at position 0 is a prefix test; "--base=" gives an empty inline value, which still
        // counts as given.
        if (arg.rfind("--", 0) == 0) {
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                name = shown = arg.substr(0, eq);
                value = arg.substr(eq + 1);
                inlineValue = true;
            }
        } else if (arg.rfind("-o", 0) == 0) {
            name = "--output";
            shown = "-o";
            if (arg.size() > 2) {
                value = arg.substr(2);
                inlineValue = true;
            }
        } else if (arg.rfind("-", 0) != 0) {
            return Usage("unexpected argument '" + arg + "'");
        }
        // Consumes the following argument by advancing k, whatever it looks like, so "--base
        // --strip" takes "--strip" as the base.
        auto takeValue = [&]() {
            if (inlineValue) return true;
            if (k + 1 >= args.size()) return false;
            value = args[++k];
            return true;
        };

        bool known = false;
        for (TextOption& t : texts) {
            if (name != t.name) continue;
            known = true;
            if (!takeValue()) return Usage("option " + shown + " needs a value");
            if (t.target->has_value()) return Usage("option " + shown + " given twice");
            *t.target = value;
        }
        for (IntOption& n : ints) {
            if (name != n.name) continue;
            known = true;
            if (!takeValue()) return Usage("option " + shown + " needs a value");
            if (n.seen) return Usage("option " + shown + " given twice");
            n.seen = true;
            if (!ParseIntegerAnswer(value, *n.target))
                return Usage("option " + shown + ": '" + value +
                             "' is not a 16-bit integer answer (decimal -32768..32767, &H with "
                             "up to 4 hex digits, &O up to 177777)");
        }
        if (!known) return Usage("unknown option '" + shown + "'");
    }

    if (!o.base) return Usage("missing --base");
    if (!o.strip) return Usage("missing --strip");
    if (o.pointers && o.pointersFile) return Usage("give --pointers or --pointers-file, not both");
    if (!o.pointers && !o.pointersFile) return Usage("missing --pointers or --pointers-file");
    // "--output=" or an empty next argument leave the output set but empty.
    if (o.output && o.output->empty()) return Usage("option -o needs a file name");
    result.action = BatchCommandLine::Action::Run;
    return result;
}

}  // namespace tc
