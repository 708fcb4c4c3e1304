/*
 * Declares every option of the batch command in one table, where each entry joins the option's
 * names, value kind, group, the modes that take it, help text and choices to a setter that decodes
 * the text into a BatchOptions field. The helpers ahead of the table parse hex numbers, bounded
 * whole numbers, 16-bit integer answers, named choices, N=FILE and START-END pairs. On a bad value
 * they fill why with a message that leaves out the option's name. Values wrapped in Decoded are
 * stored even when wrong, leaving their message to the whole-line checks. The functions at the end
 * expose the table, the mode switches, the group titles and the layout and map names to the
 * parser, help and completions.
 */
#include "batch/option_table.h"

#include <utility>

#include "batch/help_text.h"
#include "console/integer_answer.h"
#include "rom/address_map.h"
#include "rom/entry_layout.h"
#include "rom/table_reader.h"
#include "text/hex_value.h"
#include "text/numbers.h"
#include "text/shown_value.h"

namespace tc {

namespace {

// Any text is accepted, so this setter never fails; a later call replaces the earlier text.
bool SetText(std::optional<std::string>& target, const std::string& value) {
    target = value;
    return true;
}

// A value whose mistake, if it has one, the checks of the whole line give.
template <typename T>
bool SetDecoded(std::optional<Decoded<T>>& target, Decoded<T> value) {
    // The Decoded value is moved in whole, message included, so the setter returns true even for a
    // bad value.
    target = std::move(value);
    return true;
}

bool SetHex(std::optional<uint32_t>& target, const std::string& value, std::string& why) {
    uint32_t n;
    // On failure the target keeps whatever it held, and why gets the shared not-a-hex-number
    // message.
    if (!ParseHexNumber(value, n)) {
        why = NotAHexNumber(value);
        return false;
    }
    target = n;
    return true;
}

bool SetWhole(std::optional<uint32_t>& target, const std::string& value, uint32_t least,
              uint32_t most, std::string& why) {
    uint32_t n;
    // Both bounds are included and the message names them in decimal. For example, --min-count
    // passes least 2, so "1" is refused while "2" is stored.
    if (!ParseWholeNumber(value, n) || n < least || n > most) {
        why = Quoted(value) + " is not a whole number from " + std::to_string(least) + " to " +
              std::to_string(most) + " (decimal, or hex after 0x or $)";
        return false;
    }
    target = n;
    return true;
}

bool SetInteger(int16_t& target, const std::string& value, std::string& why) {
    int16_t n;
    // The target is a plain int16_t, not an optional, so the field keeps its default until the
    // option is given, and the last value given wins.
    if (!ParseIntegerAnswer(value, n)) {
        why = Quoted(value) +
              " is not a 16-bit integer answer (decimal -32768..32767, &H with up to 4 hex "
              "digits, &O up to 177777)";
        return false;
    }
    target = n;
    return true;
}

// Which of names value is; false with why when none.
bool FindChoice(const std::string& value, std::span<const std::string_view> names, size_t& index,
                std::string& why) {
    // The match is exact and case-sensitive, so "CSV" does not match "csv". The first match sets
    // index.
    for (size_t i = 0; i < names.size(); ++i) {
        if (value == names[i]) {
            index = i;
            return true;
        }
    }
    // The message lists every name, comma-separated: for kFormats it ends "is not one of report,
    // csv, tsv, json".
    why = Quoted(value) + " is not one of ";
    for (size_t i = 0; i < names.size(); ++i)
        why += std::string(i ? ", " : "") + std::string(names[i]);
    return false;
}

// names and values are parallel arrays whose shared length N the template enforces. The index
// found among the names picks the value at the same place: "tsv" is index 2 of kFormats, so it
// gives OutputFormat::Tsv.
template <typename E, size_t N>
bool SetChoice(E& target, const std::string& value, const std::string_view (&names)[N],
               const E (&values)[N], std::string& why) {
    size_t i;
    if (!FindChoice(value, names, i, why)) return false;
    target = values[i];
    return true;
}

// N=FILE: N as the entry column counts.
bool AddSongFile(std::vector<SongFile>& target, const std::string& value, std::string& why) {
    // The value is split at the first '=', so the file name may itself contain '='. The entry
    // number must be below kMaxTableEntries because entries count from 0. "3=song.bin" gives entry
    // 3 and file "song.bin".
    const size_t eq = value.find('=');
    uint32_t n;
    if (eq == std::string::npos || !ParseWholeNumber(value.substr(0, eq), n) ||
        n >= kMaxTableEntries) {
        why = Quoted(value) + " is not N=FILE (N an entry number from 0, decimal or hex after 0x "
                              "or $)";
        return false;
    }
    // "3=" has a valid number but no file, so it is refused with its own message.
    if (eq + 1 == value.size()) {
        why = Quoted(value) + " names no file after '='";
        return false;
    }
    // Each --replace appends one pair. Repeated entry numbers are not checked here.
    target.push_back({n, value.substr(eq + 1)});
    return true;
}

// START-END, file offsets in hex, both included.
bool AddRange(std::vector<OffsetRange>& target, const std::string& value, std::string& why) {
    // The value is split at the first '-'. "1F000-1FFFF" gives first 0x1F000 and last 0x1FFFF,
    // 0x1000 bytes with both ends included. Equal ends give a single byte.
    const size_t dash = value.find('-');
    OffsetRange r;
    if (dash == std::string::npos || !ParseHexNumber(value.substr(0, dash), r.first) ||
        !ParseHexNumber(value.substr(dash + 1), r.last)) {
        why = Quoted(value) + " is not START-END (two file offsets in hex, " + kHexNumberRule + ")";
        return false;
    }
    // Only a reversed range is refused here. Overlaps between ranges are not looked at.
    if (r.last < r.first) {
        why = Quoted(value) + ": END lies before START";
        return false;
    }
    target.push_back(r);
    return true;
}

// These are the choices help and completions offer. SetFill below does not consult them, and it
// also takes lowercase "ff".
constexpr std::string_view kFills[] = {"00", "FF"};

// "00" gives 0x00 and "FF" or "ff" gives 0xFF. Any other text only sets why. The result is read
// from whether target now holds a value.
bool SetFill(std::optional<uint8_t>& target, const std::string& value, std::string& why) {
    if (value == "00") target = 0x00;
    else if (value == "FF" || value == "ff") target = 0xFF;
    else why = Quoted(value) + " is not one of 00, FF";
    return target.has_value();
}

// Each name array and its value array must stay in the same order, because SetChoice maps the name
// at index i to the value at index i.
constexpr std::string_view kPatchFormats[] = {"ips", "bps"};
constexpr PatchFormat kPatchFormatValues[] = {PatchFormat::Ips, PatchFormat::Bps};

constexpr std::string_view kFormats[] = {"report", "csv", "tsv", "json"};
constexpr OutputFormat kFormatValues[] = {OutputFormat::Report, OutputFormat::Csv,
                                          OutputFormat::Tsv, OutputFormat::Json};
constexpr std::string_view kSizes[] = {"table", "sorted"};
constexpr SizeRule kSizeValues[] = {SizeRule::Table, SizeRule::Sorted};
constexpr std::string_view kNumbers[] = {"dec", "hex"};
constexpr NumberBase kNumberValues[] = {NumberBase::Decimal, NumberBase::Hex};

// The round's answers, also in the commands --scan prints; the table's
// reading and its outputs, in every mode but --apply, which reads none.
constexpr uint8_t kRoundModes = kTableMode | kScanMode;
// This mask differs from kReadingModes by also including scan mode, and differs from kEveryMode by
// leaving out apply mode.
constexpr uint8_t kNotApplying = kTableMode | kScanMode | kReplaceMode;

using O = BatchOptions;
using S = const std::string&;
using W = std::string&;
// These aliases only shorten the declarations that follow. Every setter is a captureless lambda,
// which converts to the plain function pointer OptionDecl::set.
constexpr auto kIn = OptionGroup::Input;
constexpr auto kGame = OptionGroup::GameFile;
constexpr auto kScan = OptionGroup::Scan;
constexpr auto kBack = OptionGroup::SongsBack;
constexpr auto kOut = OptionGroup::Output;
constexpr auto kInfo = OptionGroup::Information;

// The order here is the order of --help.
const OptionDecl kOptions[] = {
    {"base", 0, ValueKind::Hex, "HEX", kIn, kNotApplying, "base offset added to every pointer", {},
     false,
     [](O& o, S v, W) { return SetDecoded(o.base, DecodeHexNumber("--base", v)); }},
    {"strip", 0, ValueKind::Hex, "HEX", kIn, kNotApplying,
     "strip amount subtracted from every pointer first", {}, false,
     [](O& o, S v, W) { return SetDecoded(o.strip, DecodeHexNumber("--strip", v)); }},
    {"pointers", 0, ValueKind::Text, "TEXT", kIn, kTableMode,
     "the pointers as hex digits: four a pointer, or bytes of two digits", {}, false,
     [](O& o, S v, W) { return SetText(o.pointers, v); }},
    {"pointers-file", 0, ValueKind::File, "FILE", kIn, kTableMode,
     "the pointers from FILE; '-' is standard input (also as the one argument after the "
     "options)",
     {}, false, [](O& o, S v, W) { return SetText(o.pointersFile, v); }},
    {"cntr-opt", 0, ValueKind::Integer, "N", kIn, kRoundModes,
     "track numbers in the report: 0 decimal, other hex", {}, false,
     [](O& o, S v, W w) { return SetInteger(o.cntrOpt, v, w); }},
    {"cntr-base", 0, ValueKind::Integer, "N", kIn, kRoundModes,
     "first track number: 0 counts from 0, other from 1", {}, false,
     [](O& o, S v, W w) { return SetInteger(o.cntrBase, v, w); }},
    {"endian-opt", 0, ValueKind::Integer, "N", kIn, kReadingModes,
     "16-bit pointers: 0 big-endian, other little-endian", {}, false,
     [](O& o, S v, W w) {
         // Set before the value is checked, so later code can tell that --endian-opt was named
         // even when its value equals the default.
         o.endianGiven = true;
         return SetInteger(o.endianOpt, v, w);
     }},
    {"negfix", 0, ValueKind::Integer, "N", kIn, kRoundModes,
     "negative sizes in the report: 0 as 8 hex digits, other with a minus sign", {}, false,
     [](O& o, S v, W w) { return SetInteger(o.negfix, v, w); }},
    {"end", 0, ValueKind::Hex, "HEX", kIn, kReadingModes,
     "the last pointer is a track too, ending at HEX - 1 (an address like the Start "
     "column, a file offset with --map; not a pointer)",
     {}, false, [](O& o, S v, W) { return SetDecoded(o.end, DecodeHexNumber("--end", v)); }},
    {"as-typed", 0, ValueKind::None, "", kIn, kTableMode,
     "take --base, --strip and the pointers exactly as a round takes typed answers (no "
     "checks; a file gives its first field, as the answer X loads Input.txt); what a round "
     "shows in its error box is printed as 'line 223: error 9: Subscript out of range'",
     {}, false,
     [](O& o, S, W) {
         // --as-typed is a flag, so the value argument is ignored and the setter cannot fail.
         o.asTyped = true;
         return true;
     }},

    {"rom", 0, ValueKind::File, "FILE", kGame, kEveryMode, "the game file", {}, false,
     [](O& o, S v, W) { return SetText(o.rom, v); }},
    {"table-at", 0, ValueKind::Hex, "OFFSET", kGame, kReadingModes,
     "the table starts at file offset OFFSET",
     {}, false, [](O& o, S v, W w) { return SetHex(o.tableAt, v, w); }},
    {"table-addr", 0, ValueKind::Text, "ADDR", kGame, kReadingModes,
     "the table starts at ADDR as the console sees it (BB:AAAA or a hex address; the bus "
     "address for gba and genesis), turned into a file offset by --map",
     {}, false, [](O& o, S v, W) { return SetText(o.tableAddr, v); }},
    {"lo-table", 0, ValueKind::Hex, "OFFSET", kGame, kReadingModes,
     "a split table: the low bytes of the pointers at OFFSET (with --hi-table)", {}, false,
     [](O& o, S v, W w) { return SetHex(o.loTable, v, w); }},
    {"hi-table", 0, ValueKind::Hex, "OFFSET", kGame, kReadingModes,
     "a split table: the high bytes of the pointers at OFFSET", {}, false,
     [](O& o, S v, W w) { return SetHex(o.hiTable, v, w); }},
    {"bank-table", 0, ValueKind::Hex, "OFFSET", kGame, kReadingModes,
     "a split table's bank bytes, one per entry, at OFFSET (with --lo-table and --hi-table)",
     {}, false,
     [](O& o, S v, W w) { return SetHex(o.bankTable, v, w); }},
    {"entry", 0, ValueKind::Layout, "LAYOUT", kGame, kNotApplying,
     "the fields of one entry, comma-separated: one pointer field p16le, p16be, p24le, "
     "p24be, p32le or p32be, at most one bank byte b8, and xN to step over N bytes "
     "(default p16 in the order --endian-opt says); repeatable with --scan",
     {}, true,
     [](O& o, S v, W) {
         // Each --entry appends one layout, so repeating it gives several. Whatever
         // DecodeEntryLayout returns is kept, and the setter always reports success.
         o.entries.push_back(DecodeEntryLayout(v));
         return true;
     }},
    {"count", 0, ValueKind::Whole, "N", kGame, kReadingModes, "entries in the table, 1 to 1000000",
     {}, false,
     [](O& o, S v, W w) { return SetWhole(o.count, v, 1, kMaxTableEntries, w); }},
    {"until", 0, ValueKind::Hex, "HEX", kGame, kReadingModes,
     "the table ends before the first entry whose pointer is HEX", {}, false,
     [](O& o, S v, W w) { return SetHex(o.until, v, w); }},
    {"table-end", 0, ValueKind::Hex, "OFFSET", kGame, kReadingModes,
     "the table ends before file offset OFFSET", {}, false,
     [](O& o, S v, W w) { return SetHex(o.tableEnd, v, w); }},
    {"map", 0, ValueKind::Map, "NAME", kGame, kNotApplying,
     "turn pointers into file offsets by a console's address map, NAME[:BANK][,SIZE[,WINDOW]]: "
     "lorom, hirom, exhirom, gb, nes, gba, genesis (no --base/--strip); without :BANK each "
     "entry's bank comes from the layout",
     {}, false, [](O& o, S v, W) { return SetDecoded(o.map, DecodeAddressMap(v)); }},
    {"header", 0, ValueKind::Hex, "BYTES", kGame, kNotApplying,
     "file header before the mapped data, in place of the map's own detection (0 for none)",
     {}, false, [](O& o, S v, W w) { return SetHex(o.header, v, w); }},
    {"bank-add", 0, ValueKind::Hex, "HEX", kGame, kNotApplying,
     "added to every entry's bank (banks counted from the sound data's bank)", {}, false,
     [](O& o, S v, W w) { return SetHex(o.bankAdd, v, w); }},
    {"extract", 0, ValueKind::Folder, "DIR", kGame, kTableMode,
     "write each track to DIR/track_<n>.bin (n zero-padded), with DIR/manifest.json", {},
     false, [](O& o, S v, W) { return SetText(o.extract, v); }},
    {"plot", 0, ValueKind::File, "FILE.svg", kGame, kTableMode,
     "draw the tracks over the bank as an SVG picture", {}, false,
     [](O& o, S v, W) { return SetText(o.plot, v); }},

    {"scan", 0, ValueKind::None, "", kScan, kScanMode,
     "list the pointer tables the game file may hold, best first, each with the options "
     "that read it",
     {}, false,
     [](O& o, S, W) {
         // Besides setting this flag, --scan selects scan mode through kModeSwitches.
         o.scan = true;
         return true;
     }},
    {"min-count", 0, ValueKind::Whole, "N", kScan, kScanMode,
     "the fewest entries a table found by --scan has (default 4)", {}, false,
     [](O& o, S v, W w) { return SetWhole(o.minCount, v, 2, kMaxTableEntries, w); }},
    {"top", 0, ValueKind::Whole, "K", kScan, kScanMode, "list at most K tables (default 20)", {},
     false,
     [](O& o, S v, W w) { return SetWhole(o.top, v, 1, kMaxTableEntries, w); }},

    {"replace", 0, ValueKind::Text, "N=FILE", kBack, kReplaceMode,
     "put the bytes of FILE in as the song of entry N (as the entry column counts, from 0) "
     "and point the entry at them: in place when they fit there, else in free space; "
     "repeatable; with the options that read the table, and --patched or --patch",
     {}, true, [](O& o, S v, W w) { return AddSongFile(o.replacements, v, w); }},
    {"fill", 0, ValueKind::Choice, "BYTE", kBack, kReplaceMode,
     "the byte of free space, also put in the bytes a song leaves unused: 00 or FF (default: "
     "the byte the file's tail is padded with, else FF)",
     kFills, false, [](O& o, S v, W w) { return SetFill(o.fill, v, w); }},
    {"free", 0, ValueKind::Text, "START-END", kBack, kReplaceMode,
     "file offsets START to END (hex, both included) are free for new songs; repeatable; "
     "when given, the only free space (default: runs of the fill byte)",
     {}, true, [](O& o, S v, W w) { return AddRange(o.freeRanges, v, w); }},
    {"align", 0, ValueKind::Whole, "N", kBack, kReplaceMode,
     "a song put in free space starts at a multiple of N (default 1)", {}, false,
     [](O& o, S v, W w) { return SetWhole(o.align, v, 1, 0x1000000, w); }},
    {"expand", 0, ValueKind::Hex, "SIZE", kBack, kReplaceMode,
     "when a song fits nowhere, grow the file to SIZE bytes first (hex, without a copier or "
     "iNES header), as far as the console allows, the header's size told",
     {}, false, [](O& o, S v, W w) { return SetHex(o.expand, v, w); }},
    {"keep-checksum", 0, ValueKind::None, "", kBack, kReplaceMode,
     "leave the console's checksums as they are (default: made right)", {}, false,
     [](O& o, S, W) {
         // --keep-checksum is a flag and always succeeds.
         o.keepChecksum = true;
         return true;
     }},
    {"patched", 0, ValueKind::File, "FILE", kBack, kReplaceMode | kApplyMode,
     "write the whole patched game file to FILE; the game file itself is never changed", {},
     false, [](O& o, S v, W) { return SetText(o.patched, v); }},
    {"patch", 0, ValueKind::File, "PATCH", kBack, kReplaceMode,
     "write the change as an IPS or BPS patch to PATCH, the format from its name (.ips, "
     ".bps) or --patch-format",
     {}, false, [](O& o, S v, W) { return SetText(o.patch, v); }},
    {"patch-format", 0, ValueKind::Choice, "F", kBack, kReplaceMode,
     "ips or bps: the format of --patch, whatever its name", kPatchFormats, false,
     [](O& o, S v, W w) {
         // The choice is decoded into a local first, so o.patchFormat is assigned only when the
         // name matches.
         PatchFormat f;
         if (!SetChoice(f, v, kPatchFormats, kPatchFormatValues, w)) return false;
         o.patchFormat = f;
         return true;
     }},
    {"apply", 0, ValueKind::File, "PATCH", kBack, kApplyMode,
     "apply the IPS or BPS patch PATCH to the game file --rom and write the result to "
     "--patched FILE",
     {}, false, [](O& o, S v, W) { return SetText(o.apply, v); }},

    {"output", 'o', ValueKind::File, "FILE", kOut, kNotApplying,
     "write to FILE, replaced only once complete; '-' is standard output (the default); "
     "/dev/stdout and /dev/fd/N are written as opened (>> appends)",
     {},
     false, [](O& o, S v, W) { return SetText(o.output, v); }},
    {"format", 0, ValueKind::Choice, "F", kOut, kNotApplying,
     "report (default; 16-bit pointers in one bank, as a round has them; with --replace a "
     "table of the songs put back), csv, tsv or json",
     kFormats,
     false, [](O& o, S v, W w) { return SetChoice(o.format, v, kFormats, kFormatValues, w); }},
    {"sizes", 0, ValueKind::Choice, "S", kOut, kReadingModes,
     "table (default): a track ends one before the next entry's start; sorted: one before "
     "the next higher start, the --end value counting as one (csv, tsv, json only)",
     kSizes, false,
     [](O& o, S v, W w) { return SetChoice(o.sizes, v, kSizes, kSizeValues, w); }},
    {"numbers", 0, ValueKind::Choice, "B", kOut, kReadingModes,
     "dec (default) or hex: how csv and tsv write start, end, size, bytes and pointer",
     kNumbers, false,
     [](O& o, S v, W w) {
         // Recorded before the choice is checked, which separates a given "dec" from the unset
         // default.
         o.numbersGiven = true;
         return SetChoice(o.numbers, v, kNumbers, kNumberValues, w);
     }},

    {"help", 'h', ValueKind::None, "", kInfo, kEveryMode, "show this help and exit", {}, false,
     [](O&, S, W) { return true; }},
    {"version", 'V', ValueKind::None, "", kInfo, kEveryMode, "show the version and exit", {}, false,
     [](O&, S, W) { return true; }},
    {"completion", 0, ValueKind::Choice, "SHELL", kInfo, kEveryMode,
     "print the completion script for bash, zsh or fish and exit", kCompletionShells, false,
     [](O& o, S v, W w) {
         // The shell name is checked against kCompletionShells, but the text itself is stored, so
         // the index is not needed. The && short-circuit means o.completion is set only on a
         // match.
         size_t unused;
         return FindChoice(v, kCompletionShells, unused, w) && SetText(o.completion, v);
     }},
};

// Lists only the three modes other than the default table mode, each with the long option name,
// without "--", that selects it.
constexpr ModeSwitch kModeSwitches[] = {
    {kScanMode, "scan"}, {kReplaceMode, "replace"}, {kApplyMode, "apply"}};

}  // namespace

// The spans point into static arrays, so they stay valid for the whole program.
std::span<const OptionDecl> AllOptions() { return kOptions; }
std::span<const ModeSwitch> ModeSwitches() { return kModeSwitches; }

const char* GroupTitle(OptionGroup group) {
    // Each OptionGroup has a case. The empty string after the switch is reached only for a value
    // outside the enum.
    switch (group) {
        case OptionGroup::Input: return "Input";
        case OptionGroup::GameFile: return "Game file";
        case OptionGroup::Scan: return "Finding tables";
        case OptionGroup::SongsBack: return "Putting songs back";
        case OptionGroup::Output: return "Output";
        case OptionGroup::Information: return "Information";
    }
    return "";
}

// These forward the name lists of the entry-layout and address-map modules, so help and
// completions offer the same names those modules keep.
std::span<const std::string_view> LayoutFields() { return EntryFieldNames(); }
std::span<const std::string_view> MapNames() { return AddressMapNames(); }

}  // namespace tc
