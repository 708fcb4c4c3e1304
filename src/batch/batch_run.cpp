#include "batch/batch_run.h"

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "batch/pointer_input.h"
#include "batch/strict_pointers.h"
#include "batch/table_formats.h"
#include "batch/track_builder.h"
#include "batch/typed_round.h"
#include "output/run_outputs.h"
#include "output/whole_file.h"
#include "rom/address_map.h"
#include "rom/bank_plot.h"
#include "rom/extract.h"
#include "rom/game_file.h"
#include "rom/pointer_table.h"
#include "text/hex_value.h"

namespace tc {

namespace {

constexpr int kDone = 0, kFailed = 1, kInvalid = 2;

void Say(const std::string& message) {
    std::fprintf(stderr, "tallocalc-report: %s\n", message.c_str());
}

class FileSink final : public ByteSink {
public:
    explicit FileSink(WholeFile& file) : file_(file) {}
    void Put(std::string_view bytes) override { file_.Write(bytes); }

private:
    WholeFile& file_;
};

// Everything a run works out before it writes anything.
struct Worked {
    ReportSettings settings;
    std::vector<uint16_t> pointers;  // after any byte swap
    std::vector<uint32_t> starts;
    std::optional<uint32_t> end;
    TrackRules rules;
    uint32_t header = 0;  // with a map: the file header in the base
    bool typedReported = false;
};

// Strict pointers from the option, a file or standard input. Gives the
// exit status to end with, or kDone.
int ReadPointers(const BatchOptions& o, const std::optional<std::string>& tableText,
                 StrictPointerReader& reader) {
    if (o.pointers || tableText) {
        const std::string& text = tableText ? *tableText : *o.pointers;
        reader.Expect(text.size());
        if (!reader.Feed(text) || !reader.Finish()) {
            Say("--pointers: " + reader.Error());
            return kInvalid;
        }
        return kDone;
    }
    const std::string& path = *o.pointersFile;
    const std::string name = InputName(path);
    int fd;
    std::string message;
    if (!OpenPointerInput(path, fd, message)) {
        Say(message);
        return kFailed;
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) reader.Expect(static_cast<uint64_t>(st.st_size));
    bool valid = true;
    const bool read = ReadBlocks(
        fd, name, [&](std::string_view block) { return valid = reader.Feed(block); }, message);
    ClosePointerInput(path, fd);
    if (!read) {
        Say(message);
        return kFailed;
    }
    if (!valid || !reader.Finish()) {
        Say(name + ": " + reader.Error());
        return kInvalid;
    }
    return kDone;
}

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            // Bytes as their code page 437 or Latin-1 reader would not agree
            // on: each byte as the code point of its value.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string SettingsJson(const BatchOptions& o, const Worked& w) {
    std::string j = "{\"base_offset\": " + JsonText(w.settings.base) +
                    ", \"strip_amount\": " + JsonText(w.settings.strip) +
                    ", \"cntr_opt\": " + std::to_string(w.settings.cntrOpt) +
                    ", \"cntr_base\": " + std::to_string(w.settings.cntrBase) +
                    ", \"endian_opt\": " + std::to_string(w.settings.endianOpt) +
                    ", \"negfix\": " + std::to_string(w.settings.negfix) +
                    ", \"sizes\": " + (o.sizes == SizeRule::Sorted ? "\"sorted\"" : "\"table\"") +
                    ", \"end\": " + (w.end ? std::to_string(*w.end) : "null");
    if (o.rom) j += ", \"rom\": " + JsonText(*o.rom);
    if (o.map) j += ", \"map\": " + JsonText(*o.map) + ", \"header\": " + std::to_string(w.header);
    return j + "}";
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
    InstallTempFileCleanup();
    std::string message;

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
        return opened == Outcome::Refused ? kInvalid : kFailed;
    }

    Worked w;
    w.settings.cntrOpt = o.cntrOpt;
    w.settings.cntrBase = o.cntrBase;
    w.settings.endianOpt = o.endianOpt;
    w.settings.negfix = o.negfix;

    // The game file, and the pointer table in it: its bytes as typed digits.
    GameFile rom;
    if (o.rom && !GameFile::Open(*o.rom, rom, message)) {
        Say(message);
        return kFailed;
    }
    std::optional<std::string> tableText;
    if (o.tableAt || o.loTable) {
        std::string text;
        const bool read = o.tableAt
                              ? ReadPointerTable(rom, *o.tableAt, *o.count, text, message)
                              : ReadSplitPointerTable(rom, *o.loTable, *o.hiTable, *o.count, text,
                                                      message);
        if (!read) {
            Say(message);
            return kInvalid;
        }
        tableText = std::move(text);
    }

    // Base and strip: as given, or worked out by the map.
    if (o.map) {
        AddressMap map;
        MapSettings m;
        if (!ParseAddressMap(*o.map, map, message) ||
            !ResolveMap(map, o.rom ? &rom : nullptr, o.header, m, message)) {
            Say(message);
            return kInvalid;
        }
        w.settings.base = UpperHex(m.base);
        w.settings.strip = UpperHex(m.strip);
        w.header = m.header;
        if (!o.endianGiven && m.littleEndian) w.settings.endianOpt = 1;
        w.rules.windowLow = m.low;
        w.rules.windowHigh = m.high;
    } else {
        w.settings.base = *o.base;
        w.settings.strip = *o.strip;
    }

    if (o.asTyped) {
        TypedRoundInput in;
        in.base = w.settings.base;
        in.strip = w.settings.strip;
        in.fromFile = o.pointersFile.has_value();
        if (o.pointers) in.pointerText = *o.pointers;
        if (tableText) in.pointerText = *tableText;
        if (o.pointersFile) in.pointersFile = *o.pointersFile;
        in.cntrOpt = w.settings.cntrOpt;
        in.cntrBase = w.settings.cntrBase;
        in.endianOpt = w.settings.endianOpt;
        in.negfix = w.settings.negfix;
        TypedRound round = RunTypedRound(in);
        w.pointers = std::move(round.pointers);
        w.starts = std::move(round.starts);
        w.typedReported = round.reported;
    } else {
        StrictPointerReader reader;
        if (const int status = ReadPointers(o, tableText, reader); status != kDone) return status;
        tableText.reset();
        w.pointers = std::move(reader.Pointers());
        if (w.settings.endianOpt != 0)
            for (uint16_t& p : w.pointers) p = static_cast<uint16_t>((p >> 8) | (p << 8));
        uint32_t base = 0, strip = 0;
        ParseHexNumber(w.settings.base, base);
        ParseHexNumber(w.settings.strip, strip);
        w.starts = TrackStarts(w.pointers, static_cast<int32_t>(strip), static_cast<int32_t>(base));
        if (o.end) {
            uint32_t end = 0;
            ParseHexNumber(*o.end, end);
            w.end = end;
        }
    }
    w.rules.cntrBase = o.cntrBase;
    w.rules.sizes = o.sizes;
    w.rules.end = w.end;

    // The report is made from the starts alone; the rest needs the rows.
    const bool needTracks = o.format != OutputFormat::Report || o.extract || o.plot;
    const TrackList tracks =
        needTracks ? BuildTrackList(w.pointers, w.starts, w.rules) : TrackList();

    // What can fail on its own comes before the report, so that a failure
    // leaves the report's destination as it was.
    int status = w.typedReported ? kFailed : kDone;
    if (folder) {
        ExtractResult result;
        if (const Outcome cut = ExtractTracks(rom, tracks, *folder, result, message);
            cut != Outcome::Done) {
            Say(message);
            return cut == Outcome::Refused ? kInvalid : kFailed;
        }
        for (const std::string& problem : result.problems) Say(problem);
        if (!result.problems.empty()) status = kFailed;
    }
    if (plotFile) {
        PlotOptions plot;
        plot.title = o.rom ? *o.rom : std::string("pointers");
        if (o.rom) plot.fileSize = rom.Size();
        plotFile->Write(BankPlotSvg(tracks, plot));
    }

    FileSink sink(output);
    switch (o.format) {
        case OutputFormat::Report:
            if (o.asTyped) {
                if (!WriteTypedReport(sink, message)) {
                    Say(message);
                    return kFailed;
                }
            } else {
                WriteReportFast(w.settings, w.starts, w.end, sink);
            }
            break;
        case OutputFormat::Csv: WriteDelimited(tracks, ',', sink); break;
        case OutputFormat::Tsv: WriteDelimited(tracks, '\t', sink); break;
        case OutputFormat::Json: WriteJson(SettingsJson(o, w), tracks, sink); break;
    }
    if (!outputs.Commit(message)) {
        Say(message);
        return kFailed;
    }
    if (o.format == OutputFormat::Report && !o.asTyped)
        WarnAboutOrder(SummariseOrder(w.starts, w.end, o.cntrBase));
    return status;
}

}  // namespace tc
