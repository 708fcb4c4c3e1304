// The batch command's option parser over any argument list (the input split
// at NUL bytes): never crashes, a refusal is one short line, a line it
// accepts is a complete request, and the options it gives read back the same
// from their plain "--name=value" form, in either order.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "batch/command_line.h"

namespace {

using Action = tc::BatchCommandLine::Action;

// Formats a value as "0x" followed by upper-case hex digits, for example 0x1A2B gives "0x1A2B";
// the largest value, "0xFFFFFFFF", is ten characters plus the NUL, so it fits the 16-byte buffer.
std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

// Builds an argument list back from parsed options, one "--name=value" per option that is set.
// Text options give their string, the "given" ones give the text they were typed as, and numeric
// table options are written through Hex, so the parser must read the 0x form back to the same
// number.
std::vector<std::string> PlainForm(const tc::BatchOptions& o) {
    std::vector<std::string> args;
    auto text = [&](const char* name, const std::optional<std::string>& v) {
        if (v) args.push_back(std::string(name) + "=" + *v);
    };
    auto given = [&](const char* name, const auto& v) {
        if (v) args.push_back(std::string(name) + "=" + v->text);
    };
    auto hex = [&](const char* name, const std::optional<uint32_t>& v) {
        if (v) args.push_back(std::string(name) + "=" + Hex(*v));
    };
    given("--base", o.base);
    given("--strip", o.strip);
    given("--end", o.end);
    text("--pointers", o.pointers);
    text("--pointers-file", o.pointersFile);
    text("--output", o.output);
    text("--rom", o.rom);
    given("--map", o.map);
    text("--extract", o.extract);
    text("--plot", o.plot);
    hex("--table-at", o.tableAt);
    hex("--lo-table", o.loTable);
    hex("--hi-table", o.hiTable);
    hex("--header", o.header);
    hex("--bank-table", o.bankTable);
    hex("--bank-add", o.bankAdd);
    hex("--until", o.until);
    hex("--table-end", o.tableEnd);
    text("--table-addr", o.tableAddr);
    for (const auto& e : o.entries) args.push_back("--entry=" + e.text);
    // Counts are written in decimal; entries, songs and free ranges each give one argument per
    // item, in the order they are held.
    if (o.count) args.push_back("--count=" + std::to_string(*o.count));
    if (o.minCount) args.push_back("--min-count=" + std::to_string(*o.minCount));
    if (o.top) args.push_back("--top=" + std::to_string(*o.top));
    if (o.scan) args.push_back("--scan");
    // Written only when it was given, so a default the parser filled in is not turned into an
    // explicit choice on the second reading; --endian-opt follows the same rule.
    if (o.numbersGiven)
        args.push_back(o.numbers == tc::NumberBase::Hex ? "--numbers=hex" : "--numbers=dec");
    // These values are written every time, whether or not the first list named them, so the second
    // reading gets exactly the value the first one settled on.
    args.push_back("--cntr-opt=" + std::to_string(o.cntrOpt));
    args.push_back("--cntr-base=" + std::to_string(o.cntrBase));
    if (o.endianGiven) args.push_back("--endian-opt=" + std::to_string(o.endianOpt));
    args.push_back("--negfix=" + std::to_string(o.negfix));
    // The list is indexed by the format's integer value, so its order is read as that type's
    // values 0 to 3.
    const char* formats[] = {"report", "csv", "tsv", "json"};
    args.push_back(std::string("--format=") + formats[static_cast<int>(o.format)]);
    if (o.sizes == tc::SizeRule::Sorted) args.push_back("--sizes=sorted");
    if (o.asTyped) args.push_back("--as-typed");
    for (const auto& song : o.replacements)
        args.push_back("--replace=" + std::to_string(song.entry) + "=" + song.path);
    for (const auto& r : o.freeRanges) args.push_back("--free=" + Hex(r.first) + "-" + Hex(r.last));
    // The fill is an optional flag: true is written as FF and false as 00.
    if (o.fill) args.push_back(*o.fill ? "--fill=FF" : "--fill=00");
    if (o.align) args.push_back("--align=" + std::to_string(*o.align));
    hex("--expand", o.expand);
    if (o.keepChecksum) args.push_back("--keep-checksum");
    text("--patched", o.patched);
    text("--patch", o.patch);
    text("--apply", o.apply);
    if (o.patchFormat)
        args.push_back(*o.patchFormat == tc::PatchFormat::Ips ? "--patch-format=ips"
                                                              : "--patch-format=bps");
    return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input is split at NUL bytes into arguments, for example "a\0\0b" gives "a", "" and "b".
    // When a NUL arrives while 64 arguments are already held, the rest of the input is dropped.
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            if (args.size() == 64) break;
            args.emplace_back();
        } else {
            args.back() += static_cast<char>(data[i]);
        }
    }
    // An empty input gives no arguments at all, not one empty argument.
    if (size == 0) args.clear();

    const tc::BatchCommandLine line = tc::ParseBatchOptions(args);
    switch (line.action) {
        case Action::Usage:
            // One line, and an echoed value never makes it long.
            if (line.message.empty() || line.message.find('\n') != std::string::npos ||
                line.message.size() > 400)
                std::abort();
            return 0;
        // Help, version and completion carry nothing further to check.
        case Action::Help:
        case Action::Version:
        case Action::Completion:
            return 0;
        case Action::Run:
            break;
    }
    const tc::BatchOptions& o = line.options;
    // Counts how many pointer sources were given. A scan or an apply takes none and needs --rom,
    // and any other run takes exactly one. Without --map both --base and --strip are needed, and
    // with it neither may appear. A table source needs --rom and exactly one length rule.
    const int sources = o.pointers.has_value() + o.pointersFile.has_value() +
                        o.tableAt.has_value() + o.tableAddr.has_value() + o.loTable.has_value();
    if (o.apply && (sources != 0 || !o.rom || !o.patched || !o.replacements.empty()))
        std::abort();
    if (!o.replacements.empty() && (!(o.patched || o.patch) || (o.patch && !o.patchFormat) ||
                                    o.pointers || o.pointersFile))
        std::abort();
    if (o.scan || o.apply ? (sources != 0 || !o.rom) : sources != 1) std::abort();
    if (!o.scan && !o.apply && (o.map ? (o.base || o.strip) : (!o.base || !o.strip)))
        std::abort();
    const int lengths = o.count.has_value() + o.until.has_value() + o.tableEnd.has_value();
    if ((o.tableAt || o.tableAddr || o.loTable) && (!o.rom || lengths != 1)) std::abort();
    if (o.output && o.output->empty()) std::abort();

    std::vector<std::string> plain = PlainForm(o);
    // The second pass reads the reversed list, so the same options must come back whichever way
    // round the arguments are given.
    for (int pass = 0; pass < 2; ++pass) {
        const tc::BatchCommandLine again = tc::ParseBatchOptions(plain);
        // Layouts for --scan, songs and free ranges come in the order given;
        // any order means the same.
        tc::BatchOptions a = again.options, b = o;
        auto byText = [](const auto& x, const auto& y) { return x.text < y.text; };
        auto byEntry = [](const auto& x, const auto& y) { return x.entry < y.entry; };
        auto byFirst = [](const auto& x, const auto& y) {
            return x.first != y.first ? x.first < y.first : x.last < y.last;
        };
        for (tc::BatchOptions* v : {&a, &b}) {
            std::sort(v->entries.begin(), v->entries.end(), byText);
            std::sort(v->replacements.begin(), v->replacements.end(), byEntry);
            std::sort(v->freeRanges.begin(), v->freeRanges.end(), byFirst);
        }
        if (again.action != Action::Run || !(a == b)) std::abort();
        // Reverses the plain list in place for the next pass.
        std::vector<std::string>(plain.rbegin(), plain.rend()).swap(plain);
    }
    return 0;
}
