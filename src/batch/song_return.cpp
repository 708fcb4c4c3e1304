/*
 * Puts replacement songs back into a game file for --replace. AddFiles registers each song file as
 * an input and --patched and --patch as outputs. PutBack reads every song whole, builds a
 * placement input from the read table and the options, and hands it to PlaceSongs; on success it
 * writes the new bytes and a BPS or IPS patch to those outputs. WriteRows then reports where each
 * song went from the state PutBack saved. AddFiles must come first, because without it patched_
 * and patch_ stay null and nothing is written; WriteRows must come after a successful PutBack.
 */
#include "batch/song_return.h"

#include <map>

#include "batch/diagnostics.h"
#include "batch/placed_rows.h"
#include "patch/bps_patch.h"
#include "patch/ips_patch.h"
#include "text/numbers.h"
#include "text/shown_value.h"

namespace tc {

namespace {

std::string Bytes(uint64_t n) { return std::to_string(n) + " bytes (" + HexForPeople(n) + ")"; }

// With a map, base and strip are not taken from the options; without one, each comes from --base
// or --strip when given and decoded, and is 0 otherwise.
PointerForm FormOf(const BatchOptions& o, const ReadTableView& t) {
    PointerForm form;
    form.map = t.reading.map;
    form.header = t.plan.header;
    if (!form.map) {
        form.base = o.base && o.base->value ? o.base->value->number : 0;
        form.strip = o.strip && o.strip->value ? o.strip->value->number : 0;
    }
    return form;
}

// Where an entry's song starts, when its pointer has a file offset.
std::optional<uint64_t> StartOf(const PointerForm& form, const TablePlace& place,
                                const TableEntry& e) {
    if (form.map) {
        // A pointer that carries its bank is reduced by AddressInBank before the lookup, and the
        // bank comes from the entry. A bank above 32 bits has no offset, and a negative bank is
        // looked up as bank 0.
        const uint32_t address = place.pointerCarriesBank ? AddressInBank(e.pointer) : e.pointer;
        if (e.bank > 0xFFFFFFFF) return std::nullopt;
        return LocatePointer(*form.map, form.header, static_cast<uint32_t>(std::max<int64_t>(e.bank, 0)),
                             address);
    }
    // Round arithmetic, for example pointer 0x8010, strip 0x8000 and base 0x10 give offset 0x20. A
    // pointer below strip, or a negative result, has no start.
    const int64_t offset = int64_t{e.pointer} - form.strip + form.base;
    if (int64_t{e.pointer} < form.strip || offset < 0) return std::nullopt;
    return static_cast<uint64_t>(offset);
}

// Each entry's song as the command reads it: its start, and its end where
// its track has one.
std::vector<SongSpan> Songs(const PointerForm& form, const ReadTableView& t) {
    // Tracks keyed by entry index; emplace keeps the first track when two share an entry.
    std::map<uint32_t, const Track*> rows;
    for (const Track& track : t.plan.tracks) rows.emplace(track.entry, &track);
    std::vector<SongSpan> songs;
    for (const TableEntry& e : t.entries) {
        SongSpan s{e.index, StartOf(form, t.place, e), std::nullopt};
        const auto row = rows.find(e.index);
        // The old song's end is trusted only when its track was located at the same start this
        // form computes. For example, start 0x200 with 0x40 bytes gives end 0x23F.
        if (s.start && row != rows.end() && row->second->located &&
            row->second->start == static_cast<int64_t>(*s.start))
            if (const auto bytes = row->second->Bytes()) s.end = *s.start + *bytes - 1;
        songs.push_back(s);
    }
    return songs;
}

}  // namespace

void SongReturn::AddFiles(RunOutputs& outputs) {
    for (const SongFile& song : o_.replacements)
        outputs.AddInput("the song of --replace " + std::to_string(song.entry), song.path);
    if (o_.patched) patched_ = &outputs.AddFile("--patched", *o_.patched, false);
    if (o_.patch) patch_ = &outputs.AddFile("--patch", *o_.patch, false);
}

Outcome SongReturn::ReadSongs(const PointerForm& form, const TablePlace& place,
                              std::vector<SongReplacement>& songs, std::string& message) const {
    // Computed once; a song longer than this is refused before anything is placed.
    const uint64_t reach = LargestReach(form, place);
    for (const SongFile& song : o_.replacements) {
        GameFile file;
        // The first song that cannot be read, or whose size is wrong, stops the run before
        // placement, so no output is written.
        if (!GameFile::Open(song.path, file, message)) return Outcome::Refused;
        if (file.Size() == 0) {
            message = song.path + ": the file is empty; a song has at least one byte";
            return Outcome::Refused;
        }
        if (file.Size() > reach) {
            message = song.path + ": " + Bytes(file.Size()) + "; a pointer of this table reaches " +
                      "at most " + Bytes(reach) + " in one piece";
            return Outcome::Refused;
        }
        const std::span<const uint8_t> bytes = file.All();
        songs.push_back({song.entry, std::vector<uint8_t>(bytes.begin(), bytes.end())});
    }
    return Outcome::Done;
}

Outcome SongReturn::PutBack(const ReadTableView& t, std::string& message) {
    PlacementInput in;
    in.form = FormOf(o_, t);
    if (const Outcome read = ReadSongs(in.form, t.place, in.replacements, message);
        read != Outcome::Done)
        return read;
    in.file = t.rom.All();
    in.place = t.place;
    in.entries = t.entries;
    in.songs = Songs(in.form, t);
    in.rules.fill = o_.fill;
    for (const OffsetRange& r : o_.freeRanges)
        in.rules.freeRanges.push_back({r.first, uint64_t{r.last} - r.first + 1});
    // Without --align the alignment is 1, which means any offset.
    in.rules.align = o_.align.value_or(1);
    in.rules.expandTo = o_.expand;
    in.rules.keepChecksum = o_.keepChecksum;

    placed_ = PlaceSongs(in);
    if (placed_.outcome != PlacementOutcome::Placed) {
        message = placed_.why;
        // Name the song's file beside its entry.
        for (const SongFile& song : o_.replacements) {
            const std::string entry = "entry " + std::to_string(song.entry);
            // A prefix test: "entry 3: ..." becomes "entry 3 (song.bin): ...". Only the first song
            // whose entry matches is named.
            if (message.rfind(entry + ":", 0) == 0) {
                message.insert(entry.size(), " (" + song.path + ")");
                break;
            }
        }
        // Only NothingFits counts as Failed; every other outcome that is not Placed counts as
        // Refused.
        return placed_.outcome == PlacementOutcome::NothingFits ? Outcome::Failed
                                                                : Outcome::Refused;
    }
    for (const std::string& warning : placed_.warnings) Say("warning: " + warning);
    // Saved for WriteRows. place_ points into the caller's table view, so that view must outlive
    // the call to WriteRows.
    sizeBefore_ = in.file.size();
    place_ = &t.place;

    const std::span<const uint8_t> after = placed_.bytes;
    if (patch_) {
        std::vector<uint8_t> patch;
        // A failure to build the IPS patch returns before either output is written.
        if (*o_.patchFormat == PatchFormat::Bps) {
            patch = MakeBps(in.file, after, placed_.sourceHints);
        } else if (std::string why; !MakeIps(in.file, after, patch, why)) {
            message = "--patch " + Quoted(*o_.patch) + ": " + why;
            return Outcome::Refused;
        }
        patch_->Write(reinterpret_cast<const char*>(patch.data()), patch.size());
    }
    if (patched_) patched_->Write(reinterpret_cast<const char*>(after.data()), after.size());
    return Outcome::Done;
}

void SongReturn::WriteRows(ByteSink& sink) const {
    PlacedRows rows;
    rows.songs = placed_.songs;
    rows.before = placed_.before;
    rows.after = placed_.after;
    rows.checksumKept = o_.keepChecksum;
    rows.sizeBefore = sizeBefore_;
    rows.sizeAfter = placed_.bytes.size();
    if (place_) {
        // A split table's pointers show 4 digits; otherwise each pointer byte shows two, so a
        // 3-byte pointer shows 6.
        rows.pointerDigits = place_->split ? 4 : static_cast<int>(place_->layout.pointerBytes) * 2;
        rows.bankByte = place_->split ? place_->bankTable.has_value() : place_->layout.bankAt.has_value();
    }
    WritePlacedRows(rows, o_.format, o_.numbers, sink);
}

}  // namespace tc
