#include "batch/scan_run.h"

#include <cstdio>

#include "batch/diagnostics.h"
#include "batch/option_checks.h"
#include "batch/progress.h"
#include "batch/table_formats.h"
#include "output/run_outputs.h"
#include "output/temp_files.h"
#include "rom/game_file.h"
#include "text/hex_value.h"
#include "text/json_writer.h"
#include "text/numbers.h"

namespace tc {

namespace {

// Starts shown: in the readable list, and for scripts.
constexpr size_t kReportStarts = 4, kDataStarts = 8;

std::string LayoutName(const TableCandidate& c) { return c.split ? "lo/hi" : c.layout.text; }

std::string MapName(const TableCandidate& c) { return c.map ? AddressMapText(*c.map) : ""; }

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return text;
}

std::string Report(const std::string& rom, const std::vector<TableCandidate>& list) {
    std::vector<std::vector<std::string>> rows = {
        {"score", "offset", "layout", "map", "count", "starts", "command"}};
    for (const TableCandidate& c : list) {
        std::string starts;
        for (size_t k = 0; k < c.starts.size() && k < kReportStarts; ++k)
            starts += (k ? " " : "") + UpperHex(c.starts[k]);
        if (c.starts.size() > kReportStarts) starts += " ...";
        std::string count = std::to_string(c.count);
        if (c.until) count += " until " + UpperHex(*c.until);
        rows.push_back({std::to_string(c.score), UpperHex(c.offset), LayoutName(c),
                        c.map ? MapName(c) : "plain", count, starts,
                        ShellLine(ReadingCommand(rom, c))});
    }
    std::vector<size_t> width(rows[0].size(), 0);
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            // The score right-aligned, the rest left; the command unpadded.
            if (i == 0) line += std::string(width[0] - row[0].size(), ' ') + row[0];
            else if (i + 1 == row.size()) line += row[i];
            else line += row[i] + std::string(width[i] - row[i].size(), ' ');
            if (i + 1 < row.size()) line += "  ";
        }
        text += line + "\n";
    }
    return text;
}

std::string Delimited(const std::string& rom, const std::vector<TableCandidate>& list, char sep) {
    const std::string s(1, sep);
    std::string text = "score" + s + "offset" + s + "layout" + s + "map" + s + "count" + s +
                       "until" + s + "starts" + s + "reasons" + s + "command\n";
    for (const TableCandidate& c : list) {
        std::string starts, reasons;
        for (size_t k = 0; k < c.starts.size() && k < kDataStarts; ++k)
            starts += (k ? " " : "") + std::to_string(c.starts[k]);
        for (size_t k = 0; k < c.reasons.size(); ++k) reasons += (k ? "; " : "") + c.reasons[k];
        const std::string fields[] = {std::to_string(c.score),
                                      std::to_string(c.offset),
                                      LayoutName(c),
                                      MapName(c),
                                      std::to_string(c.count),
                                      c.until ? std::to_string(*c.until) : "",
                                      starts,
                                      reasons,
                                      ShellLine(ReadingCommand(rom, c))};
        for (size_t i = 0; i < std::size(fields); ++i)
            text += (i ? s : "") + QuotedField(fields[i], sep);
        text += "\n";
    }
    return text;
}

std::string Json(const std::string& rom, const std::vector<TableCandidate>& list) {
    std::string text;
    JsonWriter j(text);
    j.BeginObject().Key("candidates").OneALine(2, 0).BeginArray();
    for (const TableCandidate& c : list) {
        j.BeginObject().Member("score", c.score).Member("offset", c.offset);
        j.Member("layout", LayoutName(c)).Key("map");
        if (c.map) j.String(MapName(c));
        else j.Null();
        j.Member("count", c.count).Key("until");
        if (c.until) j.UInt(*c.until);
        else j.Null();
        j.Key("starts").BeginArray();
        for (size_t k = 0; k < c.starts.size() && k < kDataStarts; ++k) j.UInt(c.starts[k]);
        j.EndArray().Key("reasons").BeginArray();
        for (const std::string& r : c.reasons) j.String(r);
        j.EndArray().Member("command", ShellLine(ReadingCommand(rom, c))).EndObject();
    }
    j.EndArray().EndObject();
    return text + "\n";
}

}  // namespace

std::vector<std::string> ReadingCommand(const std::string& rom, const TableCandidate& c) {
    std::vector<std::string> args = {"tallocalc-report", "--rom", rom};
    if (c.split) {
        args.insert(args.end(),
                    {"--lo-table", UpperHex(c.offset), "--hi-table", UpperHex(c.hiOffset)});
    } else {
        args.insert(args.end(), {"--table-at", UpperHex(c.offset), "--entry", c.layout.text});
    }
    if (c.until) args.insert(args.end(), {"--until", UpperHex(*c.until)});
    else args.insert(args.end(), {"--count", std::to_string(c.count)});
    if (c.map) {
        args.insert(args.end(), {"--map", AddressMapText(*c.map)});
        if (c.headerGiven) args.insert(args.end(), {"--header", UpperHex(c.header)});
    } else {
        args.insert(args.end(), {"--base", "0", "--strip", "0"});
    }
    // What a round cannot show needs a table of numbers: ask the command's
    // own rule.
    BatchOptions o;
    o.rom = rom;
    if (!c.split) o.entries = {c.layout.text};
    if (c.map) o.map = AddressMapText(*c.map);
    TableReading reading;
    std::string unused;
    if (DescribeTable(o, reading, unused) && reading.arithmetic == Arithmetic::Located)
        args.insert(args.end(), {"--format", "csv"});
    return args;
}

std::string ShellLine(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& a : args) {
        if (!line.empty()) line += ' ';
        bool plain = !a.empty();
        for (char c : a) {
            const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                              (c >= '0' && c <= '9') || std::string_view("_-./,:=+@%").find(c) !=
                                                            std::string_view::npos;
            plain = plain && safe;
        }
        if (plain) {
            line += a;
            continue;
        }
        line += '\'';
        for (char c : a) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

int RunScan(const BatchOptions& o) {
    InstallTempFileCleanup();
    std::string message;

    ScanRequest request;
    for (const std::string& text : o.entries) {
        EntryLayout layout;
        ParseEntryLayout(text, layout, message);
        request.layouts.push_back(layout);
    }
    if (o.map) {
        AddressMap map;
        ParseAddressMap(*o.map, map, message);
        request.map = map;
    }
    request.header = o.header;
    request.minCount = o.minCount.value_or(4);
    request.keep = o.top.value_or(20);

    // The destination first, checked against the game file: a bad -o ends
    // the run before any work.
    InstallTempFileCleanup();
    RunOutputs outputs;
    outputs.AddInput("the game file --rom", *o.rom);
    WholeFile& output = outputs.AddFile("-o", o.output.value_or("-"));
    if (const Outcome opened = outputs.Open(message); opened != Outcome::Done) {
        Say(message);
        return opened == Outcome::Refused ? kExitInvalid : kExitFailed;
    }
    GameFile rom;
    if (!GameFile::Open(*o.rom, rom, message)) {
        Say(message);
        return kExitFailed;
    }

    ScanProgress progress;
    request.progress = &progress;
    ScanResult result;
    {
        ProgressLine line([&progress] {
            const uint64_t total = progress.bytesTotal.load(), done = progress.bytesDone.load();
            return "scanning: " + std::to_string(progress.passesDone.load()) + " of " +
                   std::to_string(progress.passes.load()) + " layouts, " +
                   std::to_string(total ? done * 100 / total : 0) + "% of the file, " +
                   std::to_string(progress.found.load()) + " candidates";
        });
        result = ScanTables(rom, request);
    }

    if (result.candidates.empty()) {
        outputs.Abandon();
        std::vector<std::string> layouts;
        for (const std::string& l : result.layouts)
            layouts.push_back(l.find(',') == std::string::npos ? l : "'" + l + "'");
        Say("--scan: no table of " + std::to_string(request.minCount) +
            " or more entries found; tried " + (layouts.empty() ? "no layout" : Listed(layouts)) +
            (result.maps.empty() ? "" : " under " + Listed(result.maps)));
        return kExitFailed;
    }

    switch (o.format) {
        case OutputFormat::Report: output.Write(Report(*o.rom, result.candidates)); break;
        case OutputFormat::Csv: output.Write(Delimited(*o.rom, result.candidates, ',')); break;
        case OutputFormat::Tsv: output.Write(Delimited(*o.rom, result.candidates, '\t')); break;
        case OutputFormat::Json: output.Write(Json(*o.rom, result.candidates)); break;
    }
    if (!outputs.Commit(message)) {
        Say(message);
        return kExitFailed;
    }
    return kExitDone;
}

}  // namespace tc
