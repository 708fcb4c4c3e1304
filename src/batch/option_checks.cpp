/*
 * Validates the parsed command line before any work runs, writing the first problem into message
 * and returning false. The mode is set by whichever mode switch was given first; each given option
 * is checked against that mode. CheckOptions hands scan and apply to their own checks. For reading
 * or replacing a table, it checks the pointer source, the table length, base and strip or a map,
 * formats and file names, then has DescribeTable fill in table, and when replacing runs
 * CheckReplace. Some checks also fill in values: a lone operand becomes pointersFile, and a
 * --patch's format is taken from its name.
 */
#include "batch/option_checks.h"

#include <cctype>

#include "batch/diagnostics.h"
#include "text/shown_value.h"

namespace tc {

namespace {

// The option that gives the table's place, for messages.
std::string TableOption(const BatchOptions& o) {
    // Checked in the order tableAt, tableAddr, otherwise --lo-table. Callers use it only when one
    // of the three was given.
    return o.tableAt ? "--table-at" : o.tableAddr ? "--table-addr" : "--lo-table";
}

// The mode whose switch the line gives; reading a table when none.
Mode ModeOf(std::span<const OptionDecl* const> given) {
    // given is walked in order, so the earliest option that is a mode switch sets the mode; with
    // none, a table is read.
    for (const OptionDecl* d : given)
        for (const ModeSwitch& s : ModeSwitches())
            if (d->name == s.option) return s.mode;
    return kTableMode;
}

// "a", "a or b", "a, b or c".
std::string Either(const std::vector<std::string>& items) {
    // {"a","b","c"} gives "a, b or c"; one item gives just that item; an empty list gives "".
    std::string text;
    for (size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") + items[i];
    return text;
}

// Every option given is one the mode takes.
bool CheckModes(std::span<const OptionDecl* const> given, Mode mode, std::string& message) {
    // d->modes is a mask of the modes that take the option. If a switch turns on the current mode,
    // the message names that switch as conflicting. Only when no switch does is the message a list
    // of the switches whose modes take the option, built by Either.
    for (const OptionDecl* d : given) {
        if (d->modes & mode) continue;
        const std::string name = "--" + std::string(d->name);
        std::vector<std::string> needs;
        for (const ModeSwitch& s : ModeSwitches()) {
            if (mode == s.mode) {
                message = name + " cannot be used with --" + std::string(s.option);
                return false;
            }
            if (d->modes & s.mode) needs.push_back("--" + std::string(s.option));
        }
        message = name + " needs " + Either(needs);
        return false;
    }
    return true;
}

// A file an option names, not a stream.
bool NamesAFile(const std::optional<std::string>& value, const char* option, std::string& message) {
    // A missing value passes. The result is message.empty(), so the call relies on message being
    // empty on entry, and it leaves message untouched when the name is usable.
    if (!value) return true;
    if (value->empty()) message = std::string(option) + " needs a file name";
    else if (*value == "-") message = std::string(option) + " needs a file, not '-'";
    return message.empty();
}

// The format of --patch: from its name, or --patch-format.
bool CheckPatchFormat(BatchOptions& o, std::string& message) {
    if (!o.patch) {
        if (o.patchFormat) message = "--patch-format needs --patch";
        return !o.patchFormat;
    }
    // The last four characters are lowercased, so "X.IPS" counts as .ips. A name shorter than four
    // characters matches neither format.
    std::string suffix = o.patch->size() >= 4 ? o.patch->substr(o.patch->size() - 4) : "";
    for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::optional<PatchFormat> named = suffix == ".ips"   ? std::optional(PatchFormat::Ips)
                                             : suffix == ".bps" ? std::optional(PatchFormat::Bps)
                                                                : std::nullopt;
    // The name and --patch-format must agree when both tell a format, and at least one of them
    // must tell.
    if (named && o.patchFormat && *named != *o.patchFormat) {
        message = "--patch " + Quoted(*o.patch) + " is named as " +
                  (*named == PatchFormat::Ips ? "an IPS" : "a BPS") +
                  " patch and --patch-format says otherwise; give one";
        return false;
    }
    if (!named && !o.patchFormat) {
        message = "--patch " + Quoted(*o.patch) +
                  ": the name ends in neither .ips nor .bps; give --patch-format ips or bps";
        return false;
    }
    // After this, patchFormat always holds the format, so later code reads only that.
    if (!o.patchFormat) o.patchFormat = named;
    return true;
}

// What putting songs back needs besides a table.
bool CheckReplace(BatchOptions& o, std::string& message) {
    // Compares each pair once and reports the entry number at its second appearance.
    for (size_t i = 0; i < o.replacements.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (o.replacements[j].entry == o.replacements[i].entry) {
                message = "--replace: entry " + std::to_string(o.replacements[i].entry) +
                          " is given twice";
                return false;
            }
    if (!o.patched && !o.patch) {
        message = "--replace needs --patched FILE or --patch PATCH (or both): the game file "
                  "itself is never changed";
        return false;
    }
    for (const SongFile& song : o.replacements)
        if (song.path == "-") {
            message = "--replace " + Quoted(std::to_string(song.entry) + "=-") +
                      ": a song is read from a file, not standard input";
            return false;
        }
    // Checks run in order --patched, --patch, then the patch format, stopping at the first
    // failure. Only a passing run reaches CheckPatchFormat, which may fill in patchFormat.
    return NamesAFile(o.patched, "--patched", message) && NamesAFile(o.patch, "--patch", message) &&
           CheckPatchFormat(o, message);
}

bool CheckApply(BatchOptions& o, const std::vector<std::string>& operands,
                std::span<const OptionDecl* const> given, std::string& message) {
    // Mode membership is checked first, then stray operands, then the required --rom and
    // --patched, and only then the names of --apply, --rom and --patched.
    if (!CheckModes(given, kApplyMode, message)) return false;
    if (!operands.empty()) message = "unexpected argument " + Quoted(operands[0]);
    else if (!o.rom) message = "--apply needs --rom FILE, the file the patch is for";
    else if (!o.patched)
        message = "--apply needs --patched FILE: the game file itself is never changed";
    return message.empty() && NamesAFile(o.apply, "--apply", message) &&
           NamesAFile(o.rom, "--rom", message) && NamesAFile(o.patched, "--patched", message);
}

bool CheckScan(BatchOptions& o, const std::vector<std::string>& operands,
               std::span<const OptionDecl* const> given, TableReading& table,
               std::string& message) {
    auto fail = [&](const std::string& m) {
        message = m;
        return false;
    };
    // --rom is checked before stray operands, so a line missing both reports --rom.
    if (!o.rom) return fail("--scan needs --rom FILE");
    if (!operands.empty()) return fail("unexpected argument " + Quoted(operands[0]));
    if (!CheckModes(given, kScanMode, message)) return false;
    // An empty map name is reported before its decode result is looked at.
    if (o.map && o.map->text.empty()) return fail("--map: the name is empty (try --help)");
    // Each --entry was decoded earlier. The first failed one reports its own message, and decoded
    // layouts are appended to scanLayouts in the order given.
    for (const Decoded<EntryLayout>& entry : o.entries) {
        if (!entry.value) return fail(entry.message);
        table.scanLayouts.push_back(*entry.value);
    }
    if (o.map) {
        if (!o.map->value) return fail(o.map->message);
        table.map = o.map->value;
        // A map works out base and strip itself, so giving either with --map fails.
        if (o.base || o.strip)
            return fail(std::string(o.base ? "--base" : "--strip") +
                        ": --map works out the base offset and strip amount; leave it out");
    }
    // A --base or --strip given but not decoded reports its decode message.
    for (const auto* number : {&o.base, &o.strip})
        if (*number && !(*number)->value) return fail((*number)->message);
    // --bank-add needs a map whose entries carry a bank, which means a banked map with no fixed
    // :BANK. The message says which of the two conditions failed.
    if (o.bankAdd && table.map && (!table.map->Banked() || table.map->bank))
        return fail("--bank-add needs entries with a bank: --map without :BANK (" +
                    std::string(MapName(table.map->kind)) +
                    (table.map->Banked() ? " has one)" : " has no banks)"));
    if (o.bankAdd && !table.map)
        return fail("--bank-add needs entries with a bank, which needs --map without :BANK");
    if (o.output && o.output->empty()) return fail("-o needs a file name");
    return true;
}

}  // namespace

bool CheckOptions(BatchOptions& o, const std::vector<std::string>& operands,
                  std::span<const OptionDecl* const> given, TableReading& table,
                  std::string& message) {
    auto fail = [&](const std::string& m) {
        message = m;
        return false;
    };
    // Resetting table first means nothing from an earlier call survives a failed check.
    table = TableReading{};
    const Mode mode = ModeOf(given);
    if (mode == kScanMode) return CheckScan(o, operands, given, table, message);
    if (mode == kApplyMode) return CheckApply(o, operands, given, message);
    if (!CheckModes(given, mode, message)) return false;
    const bool replacing = mode == kReplaceMode;

    // Operands: at most one, a pointers file.
    if (operands.size() > 1) return fail("unexpected argument " + Quoted(operands[1]));
    if (operands.size() == 1) {
        if (o.pointersFile)
            return fail("--pointers-file and the argument " + Quoted(operands[0]) +
                        " both name a pointers file; give one");
        // The operand becomes pointersFile, so later checks treat it like the option. fileSource
        // keeps the message wording true to what was typed.
        o.pointersFile = operands[0];
    }
    const std::string fileSource = operands.empty() ? std::string("--pointers-file")
                                                    : "the argument " + Quoted(operands[0]);

    // One source of pointers.
    std::vector<std::string> sources;
    if (o.pointers) sources.push_back("--pointers");
    if (o.pointersFile) sources.push_back(fileSource);
    if (o.tableAt) sources.push_back("--table-at");
    if (o.tableAddr) sources.push_back("--table-addr");
    // --lo-table and --hi-table together count as one source. A lone half is reported just below,
    // after the one-source check.
    if (o.loTable || o.hiTable) sources.push_back("--lo-table");
    if (replacing && sources.empty())
        return fail("--replace needs the table in --rom: --table-at, --table-addr or --lo-table");
    if (sources.empty())
        return fail("missing --pointers, --pointers-file or a table in --rom (try --help)");
    if (sources.size() > 1)
        return fail(Listed(sources) + (sources.size() == 2 ? " are both" : " are all") +
                    " sources of pointers; give one");
    if (o.loTable.has_value() != o.hiTable.has_value())
        return fail(o.loTable ? "--lo-table needs --hi-table" : "--hi-table needs --lo-table");
    // A table in the game file needs --rom and exactly one length option; lengths counts how many
    // were given.
    const bool inRom = o.tableAt || o.tableAddr || o.loTable;
    if (inRom && !o.rom) return fail(TableOption(o) + " needs --rom FILE");
    const int lengths = (o.count ? 1 : 0) + (o.until ? 1 : 0) + (o.tableEnd ? 1 : 0);
    if (inRom && lengths == 0)
        return fail(TableOption(o) + " needs the table's length: --count N, --until HEX or "
                                     "--table-end OFFSET");
    if (lengths > 1) {
        std::vector<std::string> lengthOptions;
        if (o.count) lengthOptions.push_back("--count");
        if (o.until) lengthOptions.push_back("--until");
        if (o.tableEnd) lengthOptions.push_back("--table-end");
        return fail(Listed(lengthOptions) + " each give the table's length; give one");
    }
    // Length options only make sense for a table read from the game file.
    if (lengths == 1 && !inRom)
        return fail(std::string(o.count ? "--count" : o.until ? "--until" : "--table-end") +
                    " needs --table-at, --table-addr or --lo-table");
    if (o.loTable && o.endianGiven)
        return fail("--endian-opt: a split table is read big-endian; leave it out");
    if (o.tableAddr && !o.map) return fail("--table-addr needs --map to turn it into a file offset");

    // Base and strip: given, or worked out by a map.
    if (o.map) {
        // With a map, base and strip must be left out; without one, both are required and --header
        // is refused.
        if (o.base || o.strip)
            return fail(std::string(o.base ? "--base" : "--strip") +
                        ": --map works out the base offset and strip amount; leave it out");
        if (o.map->text.empty()) return fail("--map: the name is empty (try --help)");
    } else {
        if (!o.base) return fail("missing --base (or --map) (try --help)");
        if (!o.strip) return fail("missing --strip (or --map) (try --help)");
        if (o.header) return fail("--header needs --map");
    }

    // With --replace the format is that of the songs put back; the sizes
    // say where each old song ends.
    if (!replacing && o.sizes == SizeRule::Sorted && o.format == OutputFormat::Report)
        return fail("--sizes sorted needs --format csv, tsv or json (the report keeps its own "
                    "sizes)");
    if (o.numbersGiven && o.format != OutputFormat::Csv && o.format != OutputFormat::Tsv)
        return fail("--numbers needs --format csv or tsv");
    if (o.asTyped && o.end) return fail("--end cannot be used with --as-typed");
    if (o.extract && !o.rom) return fail("--extract needs --rom FILE");
    // Each file option given with an empty value fails, in the order listed.
    for (auto [name, value] : {std::pair{"-o", &o.output}, std::pair{"--extract", &o.extract},
                               std::pair{"--plot", &o.plot}, std::pair{"--rom", &o.rom},
                               std::pair{"--pointers-file", &o.pointersFile}})
        if (*value && (*value)->empty()) return fail(std::string(name) + " needs a file name");
    if (o.extract && *o.extract == "-") return fail("--extract needs a folder, not '-'");
    if (o.rom && *o.rom == "-") return fail("--rom needs a file, not standard input");
    // --plot may write to standard output only when -o sends the report to a real file.
    if (o.plot && *o.plot == "-" && (!o.output || *o.output == "-"))
        return fail("--plot -: standard output already takes the report; give -o FILE");

    // Hex numbers; --as-typed takes --base and --strip as they are.
    for (const auto* number : {&o.base, &o.strip, &o.end}) {
        // With --as-typed, --base and --strip are taken as typed and their decode results are not
        // checked; --end is always checked.
        if (!*number || (o.asTyped && number != &o.end)) continue;
        if (!(*number)->value) return fail((*number)->message);
    }

    // DescribeTable fills in table. Replacing skips the format rules below and goes on to
    // CheckReplace.
    if (!DescribeTable(o, table, message)) return false;
    if (replacing) return CheckReplace(o, message);
    // A Located table cannot be shown as the round's 16-bit report, so --as-typed and --format
    // report are both refused for it.
    if (table.arithmetic == Arithmetic::Located) {
        if (o.asTyped)
            return fail("--as-typed takes 16-bit pointers as a round does; this table needs "
                        "--format csv, tsv or json without it");
        if (o.format == OutputFormat::Report)
            return fail("--format report shows 16-bit pointers without banks, as a round "
                        "does; for this table give --format csv, tsv or json");
    }
    // --as-typed accepts only --table-at or --lo-table with --count, and no layout or bank
    // options.
    if (o.asTyped && (table.layoutGiven || o.bankTable || o.bankAdd || o.until || o.tableEnd ||
                      o.tableAddr))
        return fail("--as-typed reads a table only with --table-at or --lo-table and --count");
    return true;
}

}  // namespace tc
