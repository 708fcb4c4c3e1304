/*
 * Turns decoded batch options into one TableReading. DescribeTable clears the reading, then takes
 * the entry layout or the p16 default and the map. It then checks that exactly one source supplies
 * banks, settles the byte order the report shows and whether 16-bit pointers are swapped, and
 * chooses the arithmetic and the columns. It stops at the first conflict with a usage message that
 * names the options involved. ArithmeticOf makes the Round or Located choice from a layout and a
 * map alone.
 */
#include "batch/table_reading.h"

#include "rom/console_kind.h"
#include "rom/game_file.h"
#include "text/shown_value.h"

namespace tc {

bool DescribeTable(const BatchOptions& o, TableReading& r, std::string& message) {
    auto fail = [&](const std::string& m) {
        message = m;
        return false;
    };
    // Cleared first, so any field not set below keeps its default.
    r = TableReading{};
    if (o.entries.size() > 1) return fail("--entry: one layout, unless with --scan");
    if (!o.entries.empty()) {
        const Decoded<EntryLayout>& entry = o.entries[0];
        if (!entry.value) return fail(entry.message);
        r.layout = *entry.value;
        r.layoutGiven = true;
        if (o.endianGiven)
            return fail("--endian-opt: --entry " + Quoted(entry.text) +
                        " says the pointer's byte order; leave it out");
        if (o.loTable)
            return fail("--entry: a split table has one byte of each pointer in --lo-table and "
                        "--hi-table; leave --entry out");
    } else {
        // Without --entry only the text is set; every other layout field keeps EntryLayout's
        // default.
        r.layout.text = "p16";
    }
    if (o.map) {
        if (!o.map->value) return fail(o.map->message);
        r.map = *o.map->value;
    }

    // An entry brings its own bank byte either from a b8 field in the layout or from --bank-table.
    const bool bankByte = r.layout.bankAt.has_value() || o.bankTable.has_value();
    const std::string bankSource = o.bankTable ? std::string("--bank-table")
                                               : "--entry " + Quoted(r.layout.text);
    if (o.bankTable && !o.loTable) return fail("--bank-table needs --lo-table and --hi-table");
    if (r.map && r.map->Banked()) {
        const std::string name(MapName(r.map->kind));
        const std::string mapShown = Quoted(o.map->text);
        // The map fixes one bank, so any bank per entry, whether from a byte or a wide pointer,
        // conflicts with it.
        if (r.map->bank) {
            if (bankByte)
                return fail(bankSource + " gives each entry a bank and --map " + mapShown +
                            " has one; leave the bank out of --map");
            if (r.layout.WidePointer())
                return fail("--entry " + Quoted(r.layout.text) +
                            ": a wide pointer carries its bank and --map " + mapShown +
                            " has one; leave the bank out of --map");
        } else {
            if (bankByte && r.layout.WidePointer())
                return fail("--entry " + Quoted(r.layout.text) +
                            ": the bank would come from both b8 and the wide pointer; give one");
            // A NES game of mapper 0 has one bank: its program as it lies.
            std::optional<AddressMap> fixed;
            std::string forms;
            // Tried only for a NES map when no bank source is given and a game file is named. If
            // the file cannot be opened, the error is dropped and the usage message below is used
            // instead.
            if (!bankByte && !r.layout.WidePointer() && r.map->kind == MapKind::Nes && o.rom) {
                GameFile rom;
                std::string unused;
                if (GameFile::Open(*o.rom, rom, unused)) {
                    fixed = FixedNesMap(rom);
                    forms = NesBankForms(rom);
                }
            }
            if (fixed) {
                r.map = fixed;
            } else if (!bankByte && !r.layout.WidePointer()) {
                return fail("--map " + mapShown + " has no bank and the entries bring none: " +
                            (forms.empty() ? "give " + name +
                                                 ":BANK, a b8 field in --entry, a 24-bit "
                                                 "pointer or --bank-table"
                                           : forms));
            } else {
                // Without a b8 field, the wide pointer carries the bank; with one, the bank comes
                // from the byte. Either way every entry has a bank.
                r.pointerCarriesBank = !bankByte;
                r.hasBanks = true;
            }
        }
    } else if (bankByte) {
        return fail(bankSource + " gives each entry a bank, which needs --map " +
                    (r.map ? "of banks (" + std::string(MapName(r.map->kind)) + " has none)"
                           : std::string("without :BANK")));
    }
    // hasBanks is set only in the banked-map branch above, so --bank-add is accepted only there.
    if (o.bankAdd && !r.hasBanks)
        return fail("--bank-add needs entries with a bank (a b8 field, a 24-bit pointer under a "
                    "map without :BANK, or --bank-table)");

    if (r.layoutGiven) {
        // A given layout answers 0 for big-endian and 1 for little-endian; a split table answers
        // 0. Otherwise the answer is --endian-opt, or else 1 under a map and 0 without one, and
        // only in this case does any nonzero answer swap 16-bit pointers.
        r.endianAnswer = r.layout.bigEndian ? 0 : 1;
    } else if (o.loTable) {
        r.endianAnswer = 0;
    } else {
        r.endianAnswer = o.endianGiven ? o.endianOpt : (r.map ? 1 : 0);
        r.swap16 = r.endianAnswer != 0;
    }

    r.arithmetic = ArithmeticOf(r.layout, r.map);
    // A table read from a game file always shows where each entry lies;
    // typed pointers show it when read as numbers.
    r.wideColumns = r.arithmetic == Arithmetic::Located || r.layoutGiven || o.bankTable ||
                    o.bankAdd || o.until || o.tableEnd || o.tableAddr || o.tableAt ||
                    o.loTable;
    return true;
}

Arithmetic ArithmeticOf(const EntryLayout& layout, const std::optional<AddressMap>& map) {
    // Round only for a narrow pointer with no map or with a map that fixes its bank. For example,
    // p16 under a banked map without :BANK is Located.
    const bool oneBank = !map || (map->Banked() && map->bank);
    return !layout.WidePointer() && oneBank ? Arithmetic::Round : Arithmetic::Located;
}

}  // namespace tc
