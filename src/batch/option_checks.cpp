#include "batch/option_checks.h"

#include <string_view>

#include "text/hex_value.h"
#include "text/shown_value.h"

namespace tc {

namespace {

constexpr const char* kHexRule = "1 to 8 hex digits, optionally after 0x, 0X or $";

std::string Quoted(const std::string& value) { return "'" + Shown(value) + "'"; }

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& names) {
    std::string text = names.front();
    for (size_t i = 1; i < names.size(); ++i)
        text += (i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

// The option that gives the table's place, for messages.
std::string TableOption(const BatchOptions& o) {
    return o.tableAt ? "--table-at" : o.tableAddr ? "--table-addr" : "--lo-table";
}

bool CheckScan(BatchOptions& o, const std::vector<std::string>& operands, std::string& message) {
    auto fail = [&](const std::string& m) {
        message = m;
        return false;
    };
    if (!o.rom) return fail("--scan needs --rom FILE");
    if (!operands.empty()) return fail("unexpected argument " + Quoted(operands[0]));
    for (auto [name, given] :
         {std::pair{"--pointers", o.pointers.has_value()},
          std::pair{"--pointers-file", o.pointersFile.has_value()},
          std::pair{"--table-at", o.tableAt.has_value()},
          std::pair{"--table-addr", o.tableAddr.has_value()},
          std::pair{"--lo-table", o.loTable.has_value()},
          std::pair{"--hi-table", o.hiTable.has_value()},
          std::pair{"--bank-table", o.bankTable.has_value()},
          std::pair{"--count", o.count.has_value()}, std::pair{"--until", o.until.has_value()},
          std::pair{"--table-end", o.tableEnd.has_value()},
          std::pair{"--base", o.base.has_value()}, std::pair{"--strip", o.strip.has_value()},
          std::pair{"--end", o.end.has_value()}, std::pair{"--extract", o.extract.has_value()},
          std::pair{"--plot", o.plot.has_value()}, std::pair{"--as-typed", o.asTyped},
          std::pair{"--bank-add", o.bankAdd.has_value()},
          std::pair{"--endian-opt", o.endianGiven}, std::pair{"--sizes", o.sizesGiven},
          std::pair{"--numbers", o.numbersGiven}})
        if (given) return fail(std::string(name) + " cannot be used with --scan");
    if (o.map && o.map->empty()) return fail("--map: the name is empty (try --help)");
    for (const std::string& text : o.entries) {
        EntryLayout layout;
        std::string why;
        if (!ParseEntryLayout(text, layout, why)) return fail("--entry: " + why);
    }
    if (o.map) {
        AddressMap map;
        if (!ParseAddressMap(*o.map, map, message)) return false;
    }
    if (o.output && o.output->empty()) return fail("-o needs a file name");
    return true;
}

}  // namespace

bool DescribeTable(const BatchOptions& o, TableReading& r, std::string& message) {
    auto fail = [&](const std::string& m) {
        message = m;
        return false;
    };
    r = TableReading{};
    if (o.entries.size() > 1) return fail("--entry: one layout, unless with --scan");
    if (!o.entries.empty()) {
        std::string why;
        if (!ParseEntryLayout(o.entries[0], r.layout, why)) return fail("--entry: " + why);
        r.layoutGiven = true;
        if (o.endianGiven)
            return fail("--endian-opt: --entry " + Quoted(o.entries[0]) +
                        " says the pointer's byte order; leave it out");
        if (o.loTable)
            return fail("--entry: a split table has one byte of each pointer in --lo-table and "
                        "--hi-table; leave --entry out");
    } else {
        r.layout.text = "p16";
    }
    if (o.map) {
        AddressMap map;
        if (!ParseAddressMap(*o.map, map, message)) return false;
        r.map = map;
    }

    const bool bankByte = r.layout.bankAt.has_value() || o.bankTable.has_value();
    const std::string bankSource = o.bankTable ? std::string("--bank-table")
                                               : "--entry " + Quoted(r.layout.text);
    if (o.bankTable && !o.loTable) return fail("--bank-table needs --lo-table and --hi-table");
    if (r.map && r.map->Banked()) {
        const std::string name(MapName(r.map->kind));
        if (r.map->bank) {
            if (bankByte)
                return fail(bankSource + " gives each entry a bank and --map " +
                            Quoted(*o.map) + " has one; leave the bank out of --map");
            if (r.layout.WidePointer())
                return fail("--entry " + Quoted(r.layout.text) +
                            ": a wide pointer carries its bank and --map " + Quoted(*o.map) +
                            " has one; leave the bank out of --map");
        } else {
            if (bankByte && r.layout.WidePointer())
                return fail("--entry " + Quoted(r.layout.text) +
                            ": the bank would come from both b8 and the wide pointer; give one");
            if (!bankByte && !r.layout.WidePointer())
                return fail("--map " + Quoted(*o.map) +
                            " has no bank and the entries bring none: give " + name +
                            ":BANK, a b8 field in --entry, a 24-bit pointer or --bank-table");
            r.pointerCarriesBank = !bankByte;
            r.hasBanks = true;
        }
    } else if (bankByte) {
        return fail(bankSource + " gives each entry a bank, which needs --map " +
                    (r.map ? "of banks (" + std::string(MapName(r.map->kind)) + " has none)"
                           : std::string("without :BANK")));
    }
    if (o.bankAdd && !r.hasBanks)
        return fail("--bank-add needs entries with a bank (a b8 field, a 24-bit pointer under a "
                    "map without :BANK, or --bank-table)");

    if (r.layoutGiven) {
        r.endianAnswer = r.layout.bigEndian ? 0 : 1;
    } else if (o.loTable) {
        r.endianAnswer = 0;
    } else {
        r.endianAnswer = o.endianGiven ? o.endianOpt : (r.map ? 1 : 0);
        r.swap16 = r.endianAnswer != 0;
    }

    const bool roundMap = !r.map || (r.map->Banked() && r.map->bank);
    r.arithmetic = (!r.layout.WidePointer() && !r.hasBanks && roundMap) ? Arithmetic::Round
                                                                         : Arithmetic::Located;
    // A table read from a game file always shows where each entry lies;
    // typed pointers show it when read as numbers.
    r.wideColumns = r.arithmetic == Arithmetic::Located || r.layoutGiven || o.bankTable ||
                    o.bankAdd || o.until || o.tableEnd || o.tableAddr || o.tableAt ||
                    o.loTable;
    return true;
}

bool CheckOptions(BatchOptions& o, const std::vector<std::string>& operands,
                  std::string& message) {
    auto fail = [&](const std::string& m) {
        message = m;
        return false;
    };
    if (o.scan) return CheckScan(o, operands, message);
    for (auto [name, given] : {std::pair{"--min-count", o.minCount.has_value()},
                               std::pair{"--top", o.top.has_value()}})
        if (given) return fail(std::string(name) + " needs --scan");

    // Operands: at most one, a pointers file.
    if (operands.size() > 1) return fail("unexpected argument " + Quoted(operands[1]));
    if (operands.size() == 1) {
        if (o.pointersFile)
            return fail("--pointers-file and the argument " + Quoted(operands[0]) +
                        " both name a pointers file; give one");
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
    if (o.loTable || o.hiTable) sources.push_back("--lo-table");
    if (sources.empty())
        return fail("missing --pointers, --pointers-file or a table in --rom (try --help)");
    if (sources.size() > 1)
        return fail(Listed(sources) + (sources.size() == 2 ? " are both" : " are all") +
                    " sources of pointers; give one");
    if (o.loTable.has_value() != o.hiTable.has_value())
        return fail(o.loTable ? "--lo-table needs --hi-table" : "--hi-table needs --lo-table");
    const bool table = o.tableAt || o.tableAddr || o.loTable;
    if (table && !o.rom) return fail(TableOption(o) + " needs --rom FILE");
    const int lengths = (o.count ? 1 : 0) + (o.until ? 1 : 0) + (o.tableEnd ? 1 : 0);
    if (table && lengths == 0)
        return fail(TableOption(o) + " needs the table's length: --count N, --until HEX or "
                                     "--table-end OFFSET");
    if (lengths > 1) {
        std::vector<std::string> given;
        if (o.count) given.push_back("--count");
        if (o.until) given.push_back("--until");
        if (o.tableEnd) given.push_back("--table-end");
        return fail(Listed(given) + " each give the table's length; give one");
    }
    if (lengths == 1 && !table)
        return fail(std::string(o.count ? "--count" : o.until ? "--until" : "--table-end") +
                    " needs --table-at, --table-addr or --lo-table");
    if (o.loTable && o.endianGiven)
        return fail("--endian-opt: a split table is read big-endian; leave it out");
    if (o.tableAddr && !o.map) return fail("--table-addr needs --map to turn it into a file offset");

    // Base and strip: given, or worked out by a map.
    if (o.map) {
        if (o.base || o.strip)
            return fail(std::string(o.base ? "--base" : "--strip") +
                        ": --map works out the base offset and strip amount; leave it out");
        if (o.map->empty()) return fail("--map: the name is empty (try --help)");
    } else {
        if (!o.base) return fail("missing --base (or --map) (try --help)");
        if (!o.strip) return fail("missing --strip (or --map) (try --help)");
        if (o.header) return fail("--header needs --map");
    }

    if (o.sizes == SizeRule::Sorted && o.format == OutputFormat::Report)
        return fail("--sizes sorted needs --format csv, tsv or json (the report keeps its own "
                    "sizes)");
    if (o.numbersGiven && o.format != OutputFormat::Csv && o.format != OutputFormat::Tsv)
        return fail("--numbers needs --format csv or tsv");
    if (o.asTyped && o.end) return fail("--end cannot be used with --as-typed");
    if (o.extract && !o.rom) return fail("--extract needs --rom FILE");
    for (auto [name, value] : {std::pair{"-o", &o.output}, std::pair{"--extract", &o.extract},
                               std::pair{"--plot", &o.plot}, std::pair{"--rom", &o.rom},
                               std::pair{"--pointers-file", &o.pointersFile}})
        if (*value && (*value)->empty()) return fail(std::string(name) + " needs a file name");
    if (o.extract && *o.extract == "-") return fail("--extract needs a folder, not '-'");
    if (o.rom && *o.rom == "-") return fail("--rom needs a file, not standard input");
    if (o.plot && *o.plot == "-" && (!o.output || *o.output == "-"))
        return fail("--plot -: standard output already takes the report; give -o FILE");

    // Strict hex texts lose their prefix; their digits keep their case.
    for (auto [name, text] : {std::pair{"--base", &o.base}, std::pair{"--strip", &o.strip},
                              std::pair{"--end", &o.end}}) {
        if (!*text || (o.asTyped && std::string_view(name) != "--end")) continue;
        std::string_view digits;
        if (!HexNumberDigits(**text, digits))
            return fail(std::string(name) + ": " + Quoted(**text) + " is not a hex number (" +
                        kHexRule + ")");
        *text = std::string(digits);
    }

    TableReading reading;
    if (!DescribeTable(o, reading, message)) return false;
    if (reading.arithmetic == Arithmetic::Located) {
        if (o.asTyped)
            return fail("--as-typed takes 16-bit pointers as a round does; this table needs "
                        "--format csv, tsv or json without it");
        if (o.format == OutputFormat::Report)
            return fail("--format report shows 16-bit pointers without banks, as a round "
                        "does; for this table give --format csv, tsv or json");
    }
    if (o.asTyped && (reading.layoutGiven || o.bankTable || o.bankAdd || o.until || o.tableEnd ||
                      o.tableAddr))
        return fail("--as-typed reads a table only with --table-at or --lo-table and --count");
    return true;
}

}  // namespace tc
