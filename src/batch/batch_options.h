#pragma once
// What one run of the batch command is asked to do, read from its command
// line without side effects so that it can be tested and fuzzed in-process;
// printing and exiting stay with main. Every value is checked for its form
// here; what needs a file (table ranges, address maps) is checked when the
// file is at hand.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tc {

enum class OutputFormat { Report, Csv, Tsv, Json };
enum class SizeRule { Table, Sorted };
enum class NumberBase { Decimal, Hex };

struct BatchOptions {
    // Hex texts: in strict mode checked and without their prefix (case
    // kept); with --as-typed exactly as given.
    std::optional<std::string> base, strip, end;
    std::optional<std::string> pointers, pointersFile;  // "-": standard input
    std::optional<std::string> output;                  // "-": standard output
    int16_t cntrOpt = 0, cntrBase = 0, endianOpt = 0, negfix = 0;
    bool endianGiven = false;
    bool asTyped = false;
    OutputFormat format = OutputFormat::Report;
    SizeRule sizes = SizeRule::Table;
    NumberBase numbers = NumberBase::Decimal;
    bool sizesGiven = false, numbersGiven = false;

    // Game file and the table in it.
    std::optional<std::string> rom, map, extract, plot;
    std::optional<uint32_t> tableAt, loTable, hiTable, bankTable, header;
    std::optional<std::string> tableAddr;  // as the console sees it, read with the map
    std::vector<std::string> entries;      // --entry: one layout, or several for --scan
    std::optional<uint32_t> bankAdd;
    std::optional<uint32_t> count, until, tableEnd;

    // Looking for tables.
    bool scan = false;
    std::optional<uint32_t> minCount, top;

    // Information instead of a run.
    std::optional<std::string> completion;  // a shell's name

    bool operator==(const BatchOptions&) const = default;
};

struct BatchCommandLine {
    // Run: options hold a complete request. Help, Version, Completion:
    // print and end. Usage: message says what is wrong, one line without
    // the program's name.
    enum class Action { Run, Help, Version, Completion, Usage } action = Action::Usage;
    BatchOptions options;
    std::string message;
};

// Reads the arguments after the program name, in order; the first of
// --help, --version or a mistake decides.
BatchCommandLine ParseBatchOptions(const std::vector<std::string>& args);

}  // namespace tc
