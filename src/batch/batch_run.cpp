#include "batch/batch_run.h"

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch_plan.h"
#include "batch/diagnostics.h"
#include "batch/option_checks.h"
#include "batch/pointer_input.h"
#include "batch/progress.h"
#include "batch/report_format.h"
#include "batch/scan_run.h"
#include "batch/strict_pointers.h"
#include "batch/table_formats.h"
#include "batch/track_builder.h"
#include "batch/typed_round.h"
#include "output/run_outputs.h"
#include "output/whole_file.h"
#include "plot/bank_plot.h"
#include "rom/address_map.h"
#include "rom/extract.h"
#include "rom/game_file.h"
#include "rom/table_reader.h"
#include "text/hex_value.h"

#ifndef TALLOCALC_VERSION
#define TALLOCALC_VERSION "unknown"
#endif

namespace tc {

namespace {


class FileSink final : public ByteSink {
public:
    explicit FileSink(WholeFile& file) : file_(file) {}
    void Put(std::string_view bytes) override { file_.Write(bytes); }

private:
    WholeFile& file_;
};

// Strict pointers from the option, a file or standard input. Gives the
// exit status to end with, or kExitDone.
int ReadPointers(const BatchOptions& o, StrictPointerReader& reader) {
    if (o.pointers) {
        reader.Expect(o.pointers->size());
        if (!reader.Feed(*o.pointers) || !reader.Finish()) {
            Say("--pointers: " + reader.Error());
            return kExitInvalid;
        }
        return kExitDone;
    }
    const std::string& path = *o.pointersFile;
    const std::string name = InputName(path);
    int fd;
    std::string message;
    if (!OpenPointerInput(path, fd, message)) {
        Say(message);
        return kExitFailed;
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) reader.Expect(static_cast<uint64_t>(st.st_size));
    bool valid = true;
    const bool read = ReadBlocks(
        fd, name, [&](std::string_view block) { return valid = reader.Feed(block); }, message);
    ClosePointerInput(path, fd);
    if (!read) {
        Say(message);
        return kExitFailed;
    }
    if (!valid || !reader.Finish()) {
        Say(name + ": " + reader.Error());
        return kExitInvalid;
    }
    return kExitDone;
}

// Where the table lies and how long it is, from the options. The offset
// of --table-addr comes through the map.
bool PlaceTable(const BatchOptions& o, const TableReading& r, uint32_t header, TablePlace& place,
                std::string& message) {
    place.layout = r.layout;
    if (!r.layoutGiven) {
        // 16 bits in the order the endian answer says; for a round typed
        // by --as-typed, the bytes in file order, as from a hex editor.
        place.layout = EntryLayout{};
        place.layout.bigEndian = !r.swap16 || o.asTyped;
        place.layout.text = "p16";
    }
    if (o.loTable) {
        place.split = true;
        place.lo = *o.loTable;
        place.hi = *o.hiTable;
        if (o.bankTable) place.bankTable = *o.bankTable;
    } else if (o.tableAt) {
        place.offset = *o.tableAt;
    } else {
        if (!LocateAddress(*r.map, header, *o.tableAddr, place.offset, message)) return false;
        place.placeOption = "--table-addr";
    }
    place.count = o.count;
    place.until = o.until;
    if (o.tableEnd) place.tableEnd = *o.tableEnd;
    place.pointerCarriesBank = r.pointerCarriesBank;
    place.bankAdd = o.bankAdd.value_or(0);
    return true;
}

// A table read from the file, as a round would have it typed: four hex
// digits a pointer, the bytes in file order.
std::string TypedText(const std::vector<TableEntry>& entries) {
    std::string text;
    text.reserve(entries.size() * 4);
    for (const TableEntry& e : entries) {
        const std::string digits = UpperHex(0x10000 | (e.pointer & 0xFFFF));
        text += digits.substr(1);
    }
    return text;
}

// One line for what the report cannot show: rows that run backwards, which
// repeated and out-of-order pointers make.
void WarnAboutOrder(const OrderSummary& s) {
    if (!s.backwards) return;
    Say("warning: " + std::to_string(s.backwards) +
        (s.backwards == 1 ? " track runs" : " tracks run") + " backwards (first: track " +
        std::to_string(s.firstBackwards) +
        "): pointers out of order or repeated; --format csv or json flags them");
}

}  // namespace

int RunBatch(const BatchOptions& o) {
    if (o.scan) return RunScan(o);
    InstallTempFileCleanup();
    std::string message;

    TableReading reading;
    if (!DescribeTable(o, reading, message)) {
        Say(message);
        return kExitInvalid;
    }

    // Every output first, checked against the inputs and against each
    // other, then made ready: a bad one ends the run before any work.
    RunOutputs outputs;
    if (o.rom) outputs.AddInput("the game file --rom", *o.rom);
    if (o.pointersFile) outputs.AddInput("the pointer file", *o.pointersFile);
    WholeFile& output = outputs.AddFile("-o", o.output.value_or("-"));
    WholeFile* plotFile = o.plot ? &outputs.AddFile("--plot", *o.plot) : nullptr;
    TrackFolder* folder = o.extract ? &outputs.AddTrackFolder("--extract", *o.extract) : nullptr;
    if (const Outcome opened = outputs.Open(message); opened != Outcome::Done) {
        Say(message);
        return opened == Outcome::Refused ? kExitInvalid : kExitFailed;
    }

    // The game file, the map's header in it, and the table.
    GameFile rom;
    if (o.rom && !GameFile::Open(*o.rom, rom, message)) {
        Say(message);
        return kExitFailed;
    }
    PlanInputs inputs;
    if (o.rom) inputs.fileSize = rom.Size();
    if (reading.map) {
        inputs.header = o.header ? *o.header : DetectHeader(*reading.map, o.rom ? &rom : nullptr);
        if (o.rom) {
            const std::string warning = MapWarning(*reading.map, inputs.header, rom.Size());
            if (!warning.empty()) Say("warning: " + warning);
        }
        if (reading.arithmetic == Arithmetic::Round) {
            MapSettings unused;
            if (!ResolveMap(*reading.map, o.rom ? &rom : nullptr, inputs.header, unused, message)) {
                Say(message);
                return kExitInvalid;
            }
        }
    }
    std::vector<ByteRun> tableRuns;
    if (o.tableAt || o.tableAddr || o.loTable) {
        TablePlace place;
        if (!PlaceTable(o, reading, inputs.header, place, message) ||
            !ReadTable(rom, place, inputs.entries, message)) {
            Say(message);
            return kExitInvalid;
        }
        inputs.fromTable = true;
        inputs.tableOffset = place.split ? place.lo : place.offset;
        tableRuns = TableRuns(place, inputs.entries.size());
    }

    int status = kExitDone;
    const bool needTracks = o.format != OutputFormat::Report || o.extract || o.plot;
    Plan plan;
    if (o.asTyped) {
        TypedRoundInput in;
        in.base = o.map ? std::string() : *o.base;
        in.strip = o.map ? std::string() : *o.strip;
        if (reading.map) {
            MapSettings m;
            ResolveMap(*reading.map, nullptr, inputs.header, m, message);
            in.base = UpperHex(m.base);
            in.strip = UpperHex(m.strip);
        }
        in.fromFile = o.pointersFile.has_value();
        if (o.pointers) in.pointerText = *o.pointers;
        if (inputs.fromTable) in.pointerText = TypedText(inputs.entries);
        if (o.pointersFile) in.pointersFile = *o.pointersFile;
        in.cntrOpt = o.cntrOpt;
        in.cntrBase = o.cntrBase;
        in.endianOpt = reading.endianAnswer;
        in.negfix = o.negfix;
        TypedRound round = RunTypedRound(in);
        if (round.reported) status = kExitFailed;
        // The round's own pieces and starts, for the other formats and
        // the extras.
        PlanInputs typed;
        typed.typed = std::move(round.pointers);
        typed.roundStarts = std::move(round.starts);
        typed.fileSize = inputs.fileSize;
        typed.header = inputs.header;
        plan = MakePlan(o, reading, std::move(typed), needTracks);
    } else {
        if (!inputs.fromTable) {
            StrictPointerReader reader;
            if (const int s = ReadPointers(o, reader); s != kExitDone) return s;
            inputs.typed = std::move(reader.Pointers());
        }
        plan = MakePlan(o, reading, std::move(inputs), needTracks);
    }

    // What can fail on its own comes before the report, so that a failure
    // leaves the report's destination as it was.
    if (folder) {
        ExtractResult result;
        ManifestSource source;
        source.gameFile = *o.rom;
        source.tableOffset = plan.tableOffset;
        source.layout = reading.layout.text;
        source.entries = plan.entryCount;
        source.map = o.map;
        if (reading.map) source.header = plan.header;
        source.version = TALLOCALC_VERSION;
        ExtractProgress progress;
        Outcome cut;
        {
            ProgressLine line([&progress] {
                const uint64_t total = progress.bytesTotal.load(), done = progress.bytesDone.load();
                return "extracting: " + std::to_string(progress.tracksDone.load()) + " of " +
                       std::to_string(progress.tracks.load()) + " tracks written, " +
                       std::to_string(total ? done * 100 / total : 0) + "% of the bytes";
            });
            cut = ExtractTracks(rom, plan.tracks, source, *folder, result, message, &progress);
        }
        if (cut != Outcome::Done) {
            Say(message);
            return cut == Outcome::Refused ? kExitInvalid : kExitFailed;
        }
        for (const std::string& problem : result.problems) Say(problem);
        if (!result.problems.empty()) status = kExitFailed;
    }
    if (plotFile) {
        PlotOptions plot;
        plot.title = o.rom ? *o.rom : std::string("pointers");
        if (o.rom) plot.fileSize = rom.Size();
        plot.map = reading.map;
        plot.header = plan.header;
        plot.table = std::move(tableRuns);
        plotFile->Write(BankPlotSvg(plan.tracks, plot));
    }

    FileSink sink(output);
    switch (o.format) {
        case OutputFormat::Report:
            if (o.asTyped) {
                if (!WriteTypedReport(sink, message)) {
                    Say(message);
                    return kExitFailed;
                }
            } else {
                WriteReportFast(plan.settings, plan.starts32, plan.end, sink);
            }
            break;
        case OutputFormat::Csv: WriteDelimited(plan.tracks, ',', plan.shape, sink); break;
        case OutputFormat::Tsv: WriteDelimited(plan.tracks, '\t', plan.shape, sink); break;
        case OutputFormat::Json: WriteJson(plan.settingsJson, plan.tracks, plan.shape, sink); break;
    }
    if (!outputs.Commit(message)) {
        Say(message);
        return kExitFailed;
    }
    if (o.format == OutputFormat::Report && !o.asTyped)
        WarnAboutOrder(SummariseOrder(plan.starts32, plan.end, o.cntrBase));
    return status;
}

}  // namespace tc
