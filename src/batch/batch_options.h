#pragma once
// What one run of the batch command is asked to do, each option's value
// decoded as the option is read: numbers as numbers (with the digits the
// report shows), the entry layout and the address map as the game-file
// library takes them. Read without side effects so that it can be tested
// and fuzzed in-process; printing and exiting stay with main. What needs a
// file (table ranges, the address of --table-addr) is checked when the
// file is at hand.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rom/address_map.h"
#include "rom/entry_layout.h"

namespace tc {

enum class OutputFormat { Report, Csv, Tsv, Json };
enum class SizeRule { Table, Sorted };
enum class NumberBase { Decimal, Hex };
enum class PatchFormat { Ips, Bps };

// A value decoded as its option is read. One that does not decode keeps
// the message that says why: the checks of the whole line give it where
// the run would first need the value, so that of two mistakes on a line
// the same one is named, whatever their order.
template <typename T>
struct Decoded {
    std::string text;        // as given
    std::optional<T> value;  // none: message says what is wrong
    std::string message;     // one line, the option's name first
    bool operator==(const Decoded&) const = default;
};

// A hex number of the command line, and its digits as typed without 0x,
// 0X or $, which the report shows as they are (--base 0x7f000 shows
// 7f000).
struct HexNumber {
    uint32_t number = 0;
    std::string digits;
    bool operator==(const HexNumber&) const = default;
};

// A new song for an entry: --replace N=FILE.
struct SongFile {
    uint32_t entry = 0;
    std::string path;
    bool operator==(const SongFile&) const = default;
};

// File offsets first to last, both included: --free START-END.
struct OffsetRange {
    uint32_t first = 0, last = 0;
    bool operator==(const OffsetRange&) const = default;
};

// The decoders, for the option declarations and for tests: option is the
// name a message gives ("--base").
std::string NotAHexNumber(std::string_view text);  // why text is not one
Decoded<HexNumber> DecodeHexNumber(std::string_view option, const std::string& text);
Decoded<AddressMap> DecodeAddressMap(const std::string& text);
Decoded<EntryLayout> DecodeEntryLayout(const std::string& text);

struct BatchOptions {
    // --base, --strip, --end. --as-typed takes the text of --base and
    // --strip as it is given, unchecked.
    std::optional<Decoded<HexNumber>> base, strip, end;
    std::optional<std::string> pointers, pointersFile;  // "-": standard input
    std::optional<std::string> output;                  // "-": standard output
    int16_t cntrOpt = 0, cntrBase = 0, endianOpt = 0, negfix = 0;
    bool endianGiven = false;
    bool asTyped = false;
    OutputFormat format = OutputFormat::Report;
    SizeRule sizes = SizeRule::Table;
    NumberBase numbers = NumberBase::Decimal;
    bool numbersGiven = false;

    // Game file and the table in it.
    std::optional<std::string> rom, extract, plot;
    std::optional<Decoded<AddressMap>> map;
    std::optional<uint32_t> tableAt, loTable, hiTable, bankTable, header;
    std::optional<std::string> tableAddr;     // as the console sees it, read with the map
    std::vector<Decoded<EntryLayout>> entries;  // --entry: one layout, or several for --scan
    std::optional<uint32_t> bankAdd;
    std::optional<uint32_t> count, until, tableEnd;

    // Looking for tables.
    bool scan = false;
    std::optional<uint32_t> minCount, top;

    // Putting songs back (--replace), and a patch applied (--apply).
    std::vector<SongFile> replacements;
    std::optional<uint8_t> fill;
    std::vector<OffsetRange> freeRanges;
    std::optional<uint32_t> align, expand;
    bool keepChecksum = false;
    std::optional<std::string> patched, patch, apply;
    std::optional<PatchFormat> patchFormat;

    // Information instead of a run.
    std::optional<std::string> completion;  // a shell's name

    // The program as it was run (argv[0]), for the commands the scan
    // prints; empty: its installed name.
    std::string program;

    bool operator==(const BatchOptions&) const = default;
};

}  // namespace tc
