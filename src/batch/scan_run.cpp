/*
 * Searches a game file for pointer tables and writes the candidates found as an aligned table,
 * CSV, TSV or JSON, each with a shell command that would read that table. RunScan hands a
 * ScanRun's steps to RunSteps in a fixed order: open the destination, open the game file and
 * refuse one larger than kMostScanBytes, scan with a progress line, write the list, then put the
 * output in place. WriteList uses the output that OpenOutputs set up, so the order matters. When
 * the file is too large or the scan finds nothing, the outputs are abandoned and the step fails
 * with a message instead. ReadingCommand builds the suggested command and ShellLine quotes it for
 * a POSIX shell.
 */
#include "batch/scan_run.h"

#include "batch/diagnostics.h"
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

// A split table has no single entry layout, so it is named "lo/hi".
std::string LayoutName(const TableCandidate& c) { return c.split ? "lo/hi" : c.layout.text; }

// Empty when there is no map; Report shows "plain" in its place and Json writes null.
std::string MapName(const TableCandidate& c) { return c.map ? AddressMapText(*c.map) : ""; }

// The tracks its command reads: the entries, or one fewer where the last
// entry only closes the track before it.
std::string Count(const TableCandidate& c) { return std::to_string(c.Tracks()); }

// Shows at most kReportStarts starts in hex and adds " ..." when there are more: six starts show
// four, then " ...".
std::string Report(const std::string& program, const std::string& rom,
                   const std::vector<TableCandidate>& list) {
    std::vector<std::vector<std::string>> rows = {
        {"score", "offset", "layout", "map", "count", "starts", "command"}};
    for (const TableCandidate& c : list) {
        std::string starts;
        for (size_t k = 0; k < c.starts.size() && k < kReportStarts; ++k)
            starts += (k ? " " : "") + UpperHex(c.starts[k]);
        if (c.starts.size() > kReportStarts) starts += " ...";
        std::string count = Count(c);
        if (c.until) count += " until " + UpperHex(*c.until);
        rows.push_back({std::to_string(c.score), UpperHex(c.offset), LayoutName(c),
                        c.map ? MapName(c) : "plain", count, starts,
                        ShellLine(ReadingCommand(program, rom, c))});
    }
    // Each width is the widest cell in its column, header included: with scores "7" and "12", the
    // score column is 5 wide (from "score"), so "7" gets four spaces before it.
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
            // Two spaces go between columns and none after the command, so lines carry no trailing
            // blanks.
            if (i + 1 < row.size()) line += "  ";
        }
        text += line + "\n";
    }
    return text;
}

// Scripts get decimal numbers, up to kDataStarts starts joined by spaces, and every reason joined
// by "; ". "until" is an empty field when absent, and QuotedField quotes each field as the
// separator needs.
std::string Delimited(const std::string& program, const std::string& rom,
                      const std::vector<TableCandidate>& list, char sep) {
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
                                      Count(c),
                                      c.until ? std::to_string(*c.until) : "",
                                      starts,
                                      reasons,
                                      ShellLine(ReadingCommand(program, rom, c))};
        for (size_t i = 0; i < std::size(fields); ++i)
            text += (i ? s : "") + QuotedField(fields[i], sep);
        text += "\n";
    }
    return text;
}

// Absent map and until become null rather than empty strings; starts are cut at kDataStarts,
// reasons are all written.
std::string Json(const std::string& program, const std::string& rom,
                 const std::vector<TableCandidate>& list) {
    std::string text;
    JsonWriter j(text);
    j.BeginObject().Key("candidates").OneALine(2, 0).BeginArray();
    for (const TableCandidate& c : list) {
        j.BeginObject().Member("score", c.score).Member("offset", c.offset);
        j.Member("layout", LayoutName(c)).Key("map");
        if (c.map) j.String(MapName(c));
        else j.Null();
        j.Member("count", c.Tracks()).Key("until");
        if (c.until) j.UInt(*c.until);
        else j.Null();
        j.Key("starts").BeginArray();
        for (size_t k = 0; k < c.starts.size() && k < kDataStarts; ++k) j.UInt(c.starts[k]);
        j.EndArray().Key("reasons").BeginArray();
        for (const std::string& r : c.reasons) j.String(r);
        j.EndArray().Member("command", ShellLine(ReadingCommand(program, rom, c))).EndObject();
    }
    j.EndArray().EndObject();
    return text + "\n";
}

std::string CandidateList(OutputFormat format, const std::string& program, const std::string& rom,
                          const std::vector<TableCandidate>& list) {
    switch (format) {
        case OutputFormat::Report: return Report(program, rom, list);
        case OutputFormat::Csv: return Delimited(program, rom, list, ',');
        case OutputFormat::Tsv: return Delimited(program, rom, list, '\t');
        case OutputFormat::Json: return Json(program, rom, list);
    }
    // An OutputFormat value outside the four cases gives empty text.
    return "";
}

}  // namespace

// Picks the table flags by kind (split lo/hi or table-at with its entry layout), --until in place
// of --count when an end address is known, and --map with an optional --header or else --base and
// --strip. --bank-add and --end follow only when set; an empty program falls back to kProgramName.
std::vector<std::string> ReadingCommand(const std::string& program, const std::string& rom,
                                        const TableCandidate& c) {
    std::vector<std::string> args = {program.empty() ? std::string(kProgramName) : program,
                                     "--rom", rom};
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
        args.insert(args.end(), {"--base", UpperHex(c.base), "--strip", UpperHex(c.strip)});
    }
    if (c.bankAdd) args.insert(args.end(), {"--bank-add", UpperHex(*c.bankAdd)});
    if (c.end) args.insert(args.end(), {"--end", UpperHex(*c.end)});
    // What a round cannot show needs a table of numbers: the command's own
    // rule (a split table is read as 16-bit pointers).
    if (ArithmeticOf(c.split ? EntryLayout{} : c.layout, c.map) == Arithmetic::Located)
        args.insert(args.end(), {"--format", "csv"});
    return args;
}

// Joins the arguments with spaces and leaves an argument bare only when every character is a
// letter, digit or one of _-./,:=+@%; any other argument is wrapped in single quotes.
std::string ShellLine(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& a : args) {
        if (!line.empty()) line += ' ';
        // An empty argument starts as not plain, so it is written as '' and still counts as an
        // argument.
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
        // A quote inside closes the quoting, adds an escaped quote and reopens it: it's becomes
        // 'it'\''s'.
        for (char c : a) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

namespace {

// One --scan, step by step, as a run goes.
class ScanRun {
public:
    // Without --min-count or --top the scan keeps tables of at least 4 entries and reports the
    // best 20.
    ScanRun(const BatchOptions& options, const TableReading& table) : o_(options) {
        request_.layouts = table.scanLayouts;
        request_.map = table.map;
        request_.header = options.header;
        if (options.base) request_.base = options.base->value->number;
        if (options.strip) request_.strip = options.strip->value->number;
        request_.bankAdd = options.bankAdd;
        request_.minCount = options.minCount.value_or(4);
        request_.keep = options.top.value_or(20);
    }

    // The destination first, checked against the game file: a bad -o ends
    // the run before any work.
    Outcome OpenOutputs() {
        // The game file is registered as an input before -o is added, so that Open can weigh the
        // destination against it before any scan work is done.
        outputs_.AddInput("the game file --rom", *o_.rom);
        output_ = &outputs_.AddFile("-o", o_.output.value_or("-"));
        return outputs_.Open(message_);
    }
    Outcome OpenGameFile() {
        if (!GameFile::Open(*o_.rom, rom_, message_)) return Outcome::Failed;
        // Anything at or below kMostScanBytes goes on to the scan; a larger file is refused before
        // it is read further.
        if (rom_.Size() <= kMostScanBytes) return Outcome::Done;
        // Outputs are given up before failing, as Scan does when nothing is found.
        outputs_.Abandon();
        message_ = "--scan: " + *o_.rom + " is " + HexForPeople(rom_.Size()) +
                   " bytes, more than any console's game holds (" + HexForPeople(kMostScanBytes) +
                   "); it is not scanned";
        return Outcome::Failed;
    }
    Outcome Scan();
    Outcome WriteList() {
        output_->Write(CandidateList(o_.format, o_.program, *o_.rom, result_.candidates));
        return Outcome::Done;
    }
    Outcome PutInPlace() { return outputs_.Commit(message_) ? Outcome::Done : Outcome::Failed; }

    const std::string& Message() const { return message_; }

private:
    const BatchOptions& o_;
    ScanRequest request_;
    std::string message_;
    RunOutputs outputs_;
    WholeFile* output_ = nullptr;
    GameFile rom_;
    ScanResult result_;
};

Outcome ScanRun::Scan() {
    // The counters live on this frame; request_.progress is cleared after the scan so request_
    // keeps no pointer to them.
    ScanProgress progress;
    request_.progress = &progress;
    {
        // The line sits in its own block so that its destructor stops its thread and wipes the
        // line before any output or message follows. The lambda reads only the atomic counters; a
        // total of 0 shows 0% rather than dividing by zero, and 3 of 4 bytes done shows 75%.
        ProgressLine line([&progress] {
            const uint64_t total = progress.bytesTotal.load(), done = progress.bytesDone.load();
            return "scanning: " + std::to_string(progress.passesDone.load()) + " of " +
                   std::to_string(progress.passes.load()) + " layouts, " +
                   std::to_string(total ? done * 100 / total : 0) + "% of the file, " +
                   std::to_string(progress.found.load()) + " candidates";
        });
        result_ = ScanTables(rom_, request_);
    }
    request_.progress = nullptr;
    // Any candidate at all counts as success; the rest builds the failure message.
    if (!result_.candidates.empty()) return Outcome::Done;
    outputs_.Abandon();
    std::vector<std::string> layouts;
    for (const std::string& l : result_.layouts)
        layouts.push_back(l.find(',') == std::string::npos ? l : "'" + l + "'");
    message_ = "--scan: no table of " + std::to_string(request_.minCount) +
               " or more entries found; tried " +
               (layouts.empty() ? "no layout" : Listed(layouts)) +
               (result_.maps.empty() ? "" : " under " + Listed(result_.maps));
    return Outcome::Failed;
}

}  // namespace

int RunScan(const BatchOptions& options, const TableReading& table) {
    // Cleanup is installed before any step, so a signal in mid-run also clears the progress line.
    InstallTempFileCleanup();
    ScanRun run(options, table);
    return ExitStatus(RunSteps(run, {&ScanRun::OpenOutputs, &ScanRun::OpenGameFile,
                                     &ScanRun::Scan, &ScanRun::WriteList, &ScanRun::PutInPlace}));
}

}  // namespace tc
