#include "batch/batch_run.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "batch/apply_run.h"
#include "batch/batch_plan.h"
#include "batch/diagnostics.h"
#include "batch/pointer_input.h"
#include "batch/progress.h"
#include "batch/report_format.h"
#include "batch/scan_run.h"
#include "batch/song_return.h"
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
#include "text/numbers.h"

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

// Strict pointers from the option, a file or standard input: Refused
// for pointers that break the rules, Failed for a file that cannot be
// read, with message.
Outcome ReadPointers(const BatchOptions& o, StrictPointerReader& reader, std::string& message) {
    if (o.pointers) {
        reader.Expect(o.pointers->size());
        if (!reader.Feed(*o.pointers) || !reader.Finish()) {
            message = "--pointers: " + reader.Error();
            return Outcome::Refused;
        }
        return Outcome::Done;
    }
    const std::string& path = *o.pointersFile;
    const std::string name = InputName(path);
    int fd;
    if (!OpenPointerInput(path, fd, message)) return Outcome::Failed;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) reader.Expect(static_cast<uint64_t>(st.st_size));
    bool valid = true;
    const bool read = ReadBlocks(
        fd, name, [&](std::string_view block) { return valid = reader.Feed(block); }, message);
    ClosePointerInput(path, fd);
    if (!read) return Outcome::Failed;
    if (!valid || !reader.Finish()) {
        message = name + ": " + reader.Error();
        return Outcome::Refused;
    }
    return Outcome::Done;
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

// One run of the command, step by step. Each step gives how it ended,
// with message when that is not Done; later steps read what earlier ones
// leave.
class BatchRun {
public:
    BatchRun(const BatchOptions& options, const TableReading& table)
        : o_(options), table_(table) {}

    // Every output first, checked against the inputs and against each
    // other, then made ready: a bad one ends the run before any work.
    Outcome OpenOutputs();
    // The game file, the map's header in it.
    Outcome OpenGameFile();
    Outcome ReadTable();
    // The round's answers and the tracks, by the round itself with
    // --as-typed.
    Outcome WorkOutTracks();
    // The report's 32-bit arithmetic reaches every entry the map places.
    Outcome CheckTheReportReaches();
    // --replace: the new songs placed, the patched file and the patch made.
    Outcome PutSongsBack() {
        return songs_ ? songs_->PutBack({rom_, place_, entries_, plan_, table_}, message_)
                      : Outcome::Done;
    }
    // What can fail on its own comes before the report, so that a failure
    // leaves the report's destination as it was.
    Outcome CutTracks();
    Outcome DrawPicture();
    Outcome WriteTable();
    Outcome PutInPlace() { return outputs_.Commit(message_) ? Outcome::Done : Outcome::Failed; }
    // One line for each track file of an earlier run that stays.
    Outcome WarnAboutKeptFiles();
    // One line for what the report cannot show.
    Outcome WarnAboutOrder();
    // One line for a game file's table read without --end: its last entry
    // only ends the track before it.
    Outcome WarnAboutLastSong();

    const std::string& Message() const { return message_; }
    // Done, or Failed when the round reported errors or a track could not
    // be cut out.
    Outcome Ending() const { return problems_ ? Outcome::Failed : Outcome::Done; }

private:
    const BatchOptions& o_;
    const TableReading& table_;
    std::string message_;
    RunOutputs outputs_;
    WholeFile* output_ = nullptr;
    WholeFile* plotFile_ = nullptr;
    TrackFolder* folder_ = nullptr;
    GameFile rom_;
    PlanInputs inputs_;
    std::vector<ByteRun> tableRuns_;
    TablePlace place_;
    std::vector<TableEntry> entries_;  // kept for --replace
    std::optional<SongReturn> songs_;
    Plan plan_;
    bool problems_ = false;
};

Outcome BatchRun::OpenOutputs() {
    if (o_.rom) outputs_.AddInput("the game file --rom", *o_.rom);
    if (o_.pointersFile) outputs_.AddInput("the pointer file", *o_.pointersFile);
    if (!o_.replacements.empty()) songs_.emplace(o_).AddFiles(outputs_);
    output_ = &outputs_.AddFile("-o", o_.output.value_or("-"));
    if (o_.plot) plotFile_ = &outputs_.AddFile("--plot", *o_.plot);
    if (o_.extract) folder_ = &outputs_.AddTrackFolder("--extract", *o_.extract);
    return outputs_.Open(message_);
}

Outcome BatchRun::OpenGameFile() {
    if (o_.rom && !GameFile::Open(*o_.rom, rom_, message_)) return Outcome::Failed;
    if (o_.rom) inputs_.fileSize = rom_.Size();
    if (!table_.map) return Outcome::Done;
    const GameFile* file = o_.rom ? &rom_ : nullptr;
    inputs_.header = o_.header ? *o_.header : DetectHeader(*table_.map, file);
    if (o_.rom) {
        const std::string warning = MapWarning(*table_.map, inputs_.header, rom_.Size());
        if (!warning.empty()) Say("warning: " + warning);
    }
    MapSettings unused;
    if (table_.arithmetic == Arithmetic::Round &&
        !ResolveMap(*table_.map, file, inputs_.header, unused, message_))
        return Outcome::Refused;
    return Outcome::Done;
}

Outcome BatchRun::ReadTable() {
    if (!o_.tableAt && !o_.tableAddr && !o_.loTable) return Outcome::Done;
    TablePlace place;
    if (!PlaceTable(o_, table_, inputs_.header, place, message_) ||
        !tc::ReadTable(rom_, place, inputs_.entries, message_))
        return Outcome::Refused;
    inputs_.fromTable = true;
    place_ = place;
    if (songs_) entries_ = inputs_.entries;
    inputs_.tableOffset = place.split ? place.lo : place.offset;
    tableRuns_ = TableRuns(place, inputs_.entries.size());
    return Outcome::Done;
}

Outcome BatchRun::WorkOutTracks() {
    const bool needTracks =
        o_.format != OutputFormat::Report || o_.extract || o_.plot || songs_;
    if (!o_.asTyped) {
        if (!inputs_.fromTable) {
            StrictPointerReader reader;
            if (const Outcome read = ReadPointers(o_, reader, message_); read != Outcome::Done)
                return read;
            inputs_.typed = std::move(reader.Pointers());
        }
        plan_ = MakePlan(o_, table_, std::move(inputs_), needTracks);
        return Outcome::Done;
    }
    TypedRoundInput in;
    if (table_.map) {
        MapSettings m;
        ResolveMap(*table_.map, nullptr, inputs_.header, m, message_);
        in.base = UpperHex(m.base);
        in.strip = UpperHex(m.strip);
    } else {
        in.base = o_.base->text;
        in.strip = o_.strip->text;
    }
    in.fromFile = o_.pointersFile.has_value();
    if (o_.pointers) in.pointerText = *o_.pointers;
    if (inputs_.fromTable) in.pointerText = TypedText(inputs_.entries);
    if (o_.pointersFile) in.pointersFile = *o_.pointersFile;
    in.cntrOpt = o_.cntrOpt;
    in.cntrBase = o_.cntrBase;
    in.endianOpt = table_.endianAnswer;
    in.negfix = o_.negfix;
    TypedRound round = RunTypedRound(in);
    problems_ = round.reported;
    // The round's own pieces and starts, for the other formats and the
    // extras.
    PlanInputs typed;
    typed.typed = std::move(round.pointers);
    typed.roundStarts = std::move(round.starts);
    typed.fileSize = inputs_.fileSize;
    typed.header = inputs_.header;
    plan_ = MakePlan(o_, table_, std::move(typed), needTracks);
    return Outcome::Done;
}

Outcome BatchRun::CheckTheReportReaches() {
    if (o_.format != OutputFormat::Report || !plan_.beyondReport || songs_) return Outcome::Done;
    const auto [entry, offset] = *plan_.beyondReport;
    message_ = "--format report: entry " + std::to_string(entry) + " lies at file offset " +
               HexForPeople(static_cast<uint64_t>(offset)) +
               ", which a round's 32-bit arithmetic does not reach; give --format csv, tsv or "
               "json";
    return Outcome::Refused;
}

Outcome BatchRun::CutTracks() {
    if (!folder_) return Outcome::Done;
    ExtractResult result;
    ManifestSource source;
    source.gameFile = *o_.rom;
    source.tableOffset = plan_.tableOffset;
    source.layout = table_.layout.text;
    source.entries = plan_.entryCount;
    if (o_.map) source.map = o_.map->text;
    if (table_.map) source.header = plan_.header;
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
        cut = ExtractTracks(rom_, plan_.tracks, source, *folder_, result, message_, &progress);
    }
    if (cut != Outcome::Done) return cut;
    for (const std::string& problem : result.problems) Say(problem);
    if (!result.problems.empty()) problems_ = true;
    return Outcome::Done;
}

Outcome BatchRun::DrawPicture() {
    if (!plotFile_) return Outcome::Done;
    PlotOptions plot;
    plot.title = o_.rom ? *o_.rom : std::string("pointers");
    if (o_.rom) plot.fileSize = rom_.Size();
    plot.map = table_.map;
    plot.header = plan_.header;
    plot.table = std::move(tableRuns_);
    plotFile_->Write(BankPlotSvg(plan_.tracks, plot));
    return Outcome::Done;
}

Outcome BatchRun::WriteTable() {
    FileSink sink(*output_);
    if (songs_) {
        songs_->WriteRows(sink);
        return Outcome::Done;
    }
    switch (o_.format) {
        case OutputFormat::Report:
            if (!o_.asTyped) {
                WriteReportFast(plan_.settings, plan_.starts32, plan_.end, sink);
            } else if (!WriteTypedReport(sink, message_)) {
                return Outcome::Failed;
            }
            break;
        case OutputFormat::Csv: WriteDelimited(plan_.tracks, ',', plan_.shape, sink); break;
        case OutputFormat::Tsv: WriteDelimited(plan_.tracks, '\t', plan_.shape, sink); break;
        case OutputFormat::Json:
            WriteJson(plan_.settingsJson, plan_.tracks, plan_.shape, sink);
            break;
    }
    return Outcome::Done;
}

Outcome BatchRun::WarnAboutKeptFiles() {
    if (!folder_) return Outcome::Done;
    for (const std::string& kept : folder_->Kept())
        Say("warning: " + kept +
            ": not the bytes the earlier manifest lists, so it is kept; the new manifest does "
            "not list it");
    return Outcome::Done;
}

Outcome BatchRun::WarnAboutOrder() {
    if (o_.format != OutputFormat::Report || o_.asTyped || songs_) return Outcome::Done;
    const OrderSummary s = SummariseOrder(plan_.starts32, plan_.end, o_.cntrBase);
    if (!s.backwards) return Outcome::Done;
    Say("warning: " + std::to_string(s.backwards) +
        (s.backwards == 1 ? " track runs" : " tracks run") + " backwards (first: track " +
        std::to_string(s.firstBackwards) +
        "): pointers out of order or repeated; --format csv or json flags them");
    return Outcome::Done;
}

Outcome BatchRun::WarnAboutLastSong() {
    if (!plan_.tableOffset) return Outcome::Done;
    // An extraction names the open track itself.
    if (o_.end || songs_ || o_.extract || plan_.entryCount == 0) return Outcome::Done;
    Say("warning: the table's last entry only ends the track before it; to read its song "
        "too, give --end with where that song ends (a file offset with --map, else an "
        "address like the Start column)");
    return Outcome::Done;
}

}  // namespace

int RunBatch(const BatchOptions& options, const TableReading& table) {
    if (options.scan) return RunScan(options, table);
    if (options.apply) return RunApply(options);
    InstallTempFileCleanup();
    BatchRun run(options, table);
    const Outcome ended = RunSteps(
        run, {&BatchRun::OpenOutputs, &BatchRun::OpenGameFile, &BatchRun::ReadTable,
              &BatchRun::WorkOutTracks, &BatchRun::CheckTheReportReaches, &BatchRun::PutSongsBack,
              &BatchRun::CutTracks,
              &BatchRun::DrawPicture, &BatchRun::WriteTable, &BatchRun::PutInPlace,
              &BatchRun::WarnAboutKeptFiles, &BatchRun::WarnAboutOrder,
              &BatchRun::WarnAboutLastSong});
    return ExitStatus(ended == Outcome::Done ? run.Ending() : ended);
}

}  // namespace tc
