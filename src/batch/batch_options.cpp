#include "batch/batch_options.h"

#include <string_view>

#include "console/integer_answer.h"
#include "rom/pointer_table.h"
#include "text/hex_value.h"

namespace tc {

namespace {

constexpr const char* kHexRule = "1 to 8 hex digits, optionally after 0x, 0X or $";

BatchCommandLine Usage(const std::string& message) {
    BatchCommandLine r;
    r.action = BatchCommandLine::Action::Usage;
    r.message = message;
    return r;
}

std::string Quoted(const std::string& value) { return "'" + Shown(value) + "'"; }

enum class Kind { Text, Hex, Count, Integer, Flag };

struct KnownOption {
    const char* name;
    Kind kind;
};

constexpr KnownOption kKnownOptions[] = {
    {"--base", Kind::Text},         {"--strip", Kind::Text},
    {"--end", Kind::Text},          {"--pointers", Kind::Text},
    {"--pointers-file", Kind::Text}, {"--output", Kind::Text},
    {"--format", Kind::Text},       {"--sizes", Kind::Text},
    {"--rom", Kind::Text},          {"--map", Kind::Text},
    {"--extract", Kind::Text},      {"--plot", Kind::Text},
    {"--table-at", Kind::Hex},      {"--lo-table", Kind::Hex},
    {"--hi-table", Kind::Hex},      {"--header", Kind::Hex},
    {"--count", Kind::Count},       {"--cntr-opt", Kind::Integer},
    {"--cntr-base", Kind::Integer}, {"--endian-opt", Kind::Integer},
    {"--negfix", Kind::Integer},    {"--as-typed", Kind::Flag},
};

}  // namespace

BatchCommandLine ParseBatchOptions(const std::vector<std::string>& args) {
    BatchCommandLine result;
    BatchOptions& o = result.options;

    // Values as given, checked once the whole line is known (--as-typed
    // changes what --base and --strip may hold).
    std::optional<std::string> given[std::size(kKnownOptions)];
    std::vector<std::string> operands;
    bool optionsEnded = false;

    for (size_t k = 0; k < args.size(); ++k) {
        const std::string& arg = args[k];
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            result.action = BatchCommandLine::Action::Help;
            return result;
        }
        if (arg == "--version" || arg == "-V") {
            result.action = BatchCommandLine::Action::Version;
            return result;
        }
        // "--name value", "--name=value", "-o value", "-ovalue".
        std::string name = arg, shown = arg, value;
        bool inlineValue = false;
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
        } else {
            return Usage("unknown option " + Quoted(arg) + " (try --help)");
        }

        size_t which = std::size(kKnownOptions);
        for (size_t s = 0; s < std::size(kKnownOptions); ++s)
            if (name == kKnownOptions[s].name) which = s;
        if (which == std::size(kKnownOptions))
            return Usage("unknown option " + Quoted(shown) + " (try --help)");
        if (kKnownOptions[which].kind == Kind::Flag) {
            if (inlineValue) return Usage("option " + shown + " takes no value");
            o.asTyped = true;
            continue;
        }
        if (!inlineValue) {
            if (k + 1 >= args.size()) return Usage("option " + shown + " needs a value");
            value = args[++k];
        }
        if (given[which]) return Usage("option " + shown + " given twice");
        given[which] = value;
    }

    auto get = [&](const char* name) -> std::optional<std::string>& {
        for (size_t s = 0; s < std::size(kKnownOptions); ++s)
            if (std::string_view(kKnownOptions[s].name) == name) return given[s];
        return given[0];  // not reached: every name asked for is listed
    };

    // Numbers of every kind.
    for (size_t s = 0; s < std::size(kKnownOptions); ++s) {
        if (!given[s]) continue;
        const std::string& v = *given[s];
        const std::string name = kKnownOptions[s].name;
        if (kKnownOptions[s].kind == Kind::Hex) {
            uint32_t n;
            if (!ParseHexNumber(v, n))
                return Usage(name + ": " + Quoted(v) + " is not a hex number (" + kHexRule + ")");
            std::optional<uint32_t>* target = name == "--table-at"   ? &o.tableAt
                                              : name == "--lo-table" ? &o.loTable
                                              : name == "--hi-table" ? &o.hiTable
                                                                     : &o.header;
            *target = n;
        } else if (kKnownOptions[s].kind == Kind::Count) {
            uint32_t n;
            std::string error;
            if (!ParseTableCount(v, n, error)) return Usage(error);
            o.count = n;
        } else if (kKnownOptions[s].kind == Kind::Integer) {
            int16_t n;
            if (!ParseIntegerAnswer(v, n))
                return Usage(name + ": " + Quoted(v) +
                             " is not a 16-bit integer answer (decimal -32768..32767, &H with "
                             "up to 4 hex digits, &O up to 177777)");
            if (name == "--cntr-opt") o.cntrOpt = n;
            else if (name == "--cntr-base") o.cntrBase = n;
            else if (name == "--negfix") o.negfix = n;
            else {
                o.endianOpt = n;
                o.endianGiven = true;
            }
        }
    }

    if (auto& f = get("--format")) {
        if (*f == "report") o.format = OutputFormat::Report;
        else if (*f == "csv") o.format = OutputFormat::Csv;
        else if (*f == "tsv") o.format = OutputFormat::Tsv;
        else if (*f == "json") o.format = OutputFormat::Json;
        else return Usage("--format: " + Quoted(*f) + " is not one of report, csv, tsv, json");
    }
    if (auto& z = get("--sizes")) {
        if (*z == "table") o.sizes = SizeRule::Table;
        else if (*z == "sorted") o.sizes = SizeRule::Sorted;
        else return Usage("--sizes: " + Quoted(*z) + " is not one of table, sorted");
    }

    o.base = get("--base");
    o.strip = get("--strip");
    o.end = get("--end");
    o.pointers = get("--pointers");
    o.pointersFile = get("--pointers-file");
    o.output = get("--output");
    o.rom = get("--rom");
    o.map = get("--map");
    o.extract = get("--extract");
    o.plot = get("--plot");

    // Strict hex texts lose their prefix; their digits keep their case.
    for (auto [name, text] : {std::pair{"--base", &o.base}, std::pair{"--strip", &o.strip},
                              std::pair{"--end", &o.end}}) {
        if (!*text || (o.asTyped && std::string_view(name) != "--end")) continue;
        std::string_view digits;
        if (!HexNumberDigits(**text, digits))
            return Usage(std::string(name) + ": " + Quoted(**text) + " is not a hex number (" +
                         kHexRule + ")");
        *text = std::string(digits);
    }

    // Operands: at most one, a pointers file.
    if (operands.size() > 1) return Usage("unexpected argument " + Quoted(operands[1]));
    if (operands.size() == 1) {
        if (o.pointersFile)
            return Usage("--pointers-file and the argument " + Quoted(operands[0]) +
                         " both name a pointers file; give one");
        o.pointersFile = operands[0];
    }
    const std::string fileSource = operands.empty()
                                       ? std::string("--pointers-file")
                                       : "the argument " + Quoted(operands[0]);

    // One source of pointers.
    const int sources = (o.pointers ? 1 : 0) + (o.pointersFile ? 1 : 0) + (o.tableAt ? 1 : 0) +
                        ((o.loTable || o.hiTable) ? 1 : 0);
    if (sources == 0)
        return Usage("missing --pointers, --pointers-file or a table in --rom (try --help)");
    if (sources > 1) {
        std::vector<std::string> given;
        for (auto [name, on] : {std::pair{std::string("--pointers"), o.pointers.has_value()},
                                std::pair{fileSource, o.pointersFile.has_value()},
                                std::pair{std::string("--table-at"), o.tableAt.has_value()},
                                std::pair{std::string("--lo-table"), o.loTable || o.hiTable}})
            if (on) given.push_back(name);
        std::string names = given.front();
        for (std::size_t i = 1; i < given.size(); ++i)
            names += (i + 1 == given.size() ? " and " : ", ") + given[i];
        return Usage(names + (sources == 2 ? " are both" : " are all") +
                     " sources of pointers; give one");
    }
    if (o.loTable.has_value() != o.hiTable.has_value())
        return Usage(o.loTable ? "--lo-table needs --hi-table" : "--hi-table needs --lo-table");
    const bool table = o.tableAt || o.loTable;
    if (table && !o.rom)
        return Usage(std::string(o.tableAt ? "--table-at" : "--lo-table") + " needs --rom FILE");
    if (table && !o.count)
        return Usage(std::string(o.tableAt ? "--table-at" : "--lo-table") +
                     " needs --count N");
    if (o.count && !table) return Usage("--count needs --table-at or --lo-table");
    if (o.loTable && o.endianGiven)
        return Usage("--endian-opt: a split table is read big-endian; leave it out");

    // Base and strip: given, or worked out by a map.
    if (o.map) {
        if (o.base || o.strip)
            return Usage(std::string(o.base ? "--base" : "--strip") +
                         ": --map works out the base offset and strip amount; leave it out");
        if (o.map->empty()) return Usage("--map: the name is empty (try --help)");
    } else {
        if (!o.base) return Usage("missing --base (or --map) (try --help)");
        if (!o.strip) return Usage("missing --strip (or --map) (try --help)");
        if (o.header) return Usage("--header needs --map");
    }

    if (o.sizes == SizeRule::Sorted && o.format == OutputFormat::Report)
        return Usage("--sizes sorted needs --format csv, tsv or json (the report keeps its own "
                     "sizes)");
    if (o.asTyped && o.end) return Usage("--end cannot be used with --as-typed");
    if (o.extract && !o.rom) return Usage("--extract needs --rom FILE");
    for (auto [name, value] : {std::pair{"-o", &o.output}, std::pair{"--extract", &o.extract},
                               std::pair{"--plot", &o.plot}, std::pair{"--rom", &o.rom},
                               std::pair{"--pointers-file", &o.pointersFile}})
        if (*value && (*value)->empty()) return Usage(std::string(name) + " needs a file name");
    if (o.extract && *o.extract == "-") return Usage("--extract needs a folder, not '-'");
    if (o.rom && *o.rom == "-") return Usage("--rom needs a file, not standard input");
    if (o.plot && *o.plot == "-" && (!o.output || *o.output == "-"))
        return Usage("--plot -: standard output already takes the report; give -o FILE");

    result.action = BatchCommandLine::Action::Run;
    return result;
}

}  // namespace tc
