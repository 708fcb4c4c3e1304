/*
 * Builds the Plan of a batch run from the options, the table reading and the inputs. Pointers come
 * from the entries of a read table or from typed values, and are turned into track starts in one
 * of two ways. With Round arithmetic, TrackStart is applied to 16-bit pointers, using the base and
 * strip the map resolves to when there is one. Otherwise each start is located through the map, or
 * taken as pointer minus strip plus base. The track list is built only when tracks are needed, and
 * the settings are written as JSON, in a wide or a round form chosen by shape.wide.
 */
#include "batch/batch_plan.h"

#include "batch/track_builder.h"
#include "text/hex_value.h"
#include "text/json_writer.h"

namespace tc {

namespace {

// Swaps the two bytes: 0x1234 becomes 0x3412.
uint16_t Swapped(uint16_t p) { return static_cast<uint16_t>((p >> 8) | (p << 8)); }

// The text the settings show for --base or --strip: the digits as typed,
// or with --as-typed the answer as given.
std::string AnswerText(const std::optional<Decoded<HexNumber>>& answer, bool asTyped) {
    // With no option the text is "0". With asTyped, or when the number did not decode, it is the
    // text as given; otherwise it is the digits, so --base 0x7f000 shows 7f000.
    if (!answer) return "0";
    return asTyped || !answer->value ? answer->text : answer->value->digits;
}

// An option that is missing or did not decode counts as 0.
uint32_t NumberOf(const std::optional<Decoded<HexNumber>>& answer) {
    return answer && answer->value ? answer->value->number : 0;
}

std::string RoundSettingsJson(const BatchOptions& o, const Plan& p, uint32_t header) {
    std::string text;
    JsonWriter j(text);
    j.BeginObject()
        .Member("base_offset", p.settings.base)
        .Member("strip_amount", p.settings.strip)
        .Member("cntr_opt", p.settings.cntrOpt)
        .Member("cntr_base", p.settings.cntrBase)
        .Member("endian_opt", p.settings.endianOpt)
        .Member("negfix", p.settings.negfix)
        .Member("sizes", o.sizes == SizeRule::Sorted ? "sorted" : "table")
        .Key("end");
    // Gives a value to the "end" key opened above: null when no --end was given.
    if (p.end) j.Int(*p.end);
    else j.Null();
    if (o.rom) j.Name("rom", *o.rom);
    if (o.map) j.Member("map", o.map->text).Member("header", header);
    j.EndObject();
    return text;
}

// The settings of a table read as numbers: what reads it, and how.
std::string WideSettingsJson(const BatchOptions& o, const TableReading& r, const Plan& p,
                             const PlanInputs& in) {
    std::string text;
    JsonWriter j(text);
    j.BeginObject();
    // Both helpers write the key whatever the value, so the wide form always has every key, with
    // null standing for an absent value.
    auto textOrNull = [&](const char* key, const std::optional<std::string>& v) {
        j.Key(key);
        if (v) j.String(*v);
        else j.Null();
    };
    auto numberOrNull = [&](const char* key, std::optional<int64_t> v) {
        j.Key(key);
        if (v) j.Int(*v);
        else j.Null();
    };
    if (o.rom) j.Name("rom", *o.rom);
    else j.Key("rom").Null();
    j.Member("entry", r.layout.text);
    numberOrNull("table_offset", in.tableOffset ? std::optional<int64_t>(*in.tableOffset)
                                                : std::nullopt);
    numberOrNull("count", in.fromTable ? std::optional<int64_t>(in.entries.size())
                                       : std::optional<int64_t>(in.typed.size()));
    textOrNull("map", o.map ? std::optional(o.map->text) : std::nullopt);
    numberOrNull("header", o.map ? std::optional<int64_t>(in.header) : std::nullopt);
    numberOrNull("bank_add", o.bankAdd ? std::optional<int64_t>(*o.bankAdd) : std::nullopt);
    // Round shows the base and strip the round used, which may come from the map; otherwise each
    // is its typed digits, or null when the option is absent.
    if (p.arithmetic == Arithmetic::Round) {
        j.Member("base_offset", p.settings.base).Member("strip_amount", p.settings.strip);
    } else {
        for (auto [key, answer] : {std::pair{"base_offset", &o.base}, {"strip_amount", &o.strip}})
            textOrNull(key, *answer ? std::optional(AnswerText(*answer, false)) : std::nullopt);
    }
    j.Member("cntr_base", p.settings.cntrBase)
        .Member("sizes", o.sizes == SizeRule::Sorted ? "sorted" : "table");
    numberOrNull("end", p.end);
    j.EndObject();
    return text;
}

}  // namespace

Plan MakePlan(const BatchOptions& o, const TableReading& r, PlanInputs in, bool needTracks) {
    Plan p;
    p.arithmetic = r.arithmetic;
    p.shape.wide = r.wideColumns;
    p.shape.numbers = o.numbers;
    p.settings.cntrOpt = o.cntrOpt;
    p.settings.cntrBase = o.cntrBase;
    p.settings.endianOpt = o.endianOpt;
    p.settings.negfix = o.negfix;
    // p.end is set only when --end was given; one that did not decode counts as 0.
    if (o.end) p.end = NumberOf(o.end);

    // The map as a round's answers, when it has one bank.
    std::optional<MapSettings> round;
    if (r.map && r.arithmetic == Arithmetic::Round) {
        MapSettings m;
        std::string unused;
        ResolveMap(*r.map, nullptr, in.header, m, unused);
        round = m;
    }
    p.settings.endianOpt = r.endianAnswer;

    // Pointers as a round has them: typed digits swapped by the endian
    // answer; a table is read in its own order already.
    const size_t n = in.fromTable ? in.entries.size() : in.typed.size();
    std::vector<uint32_t> pointers(n);
    std::vector<int64_t> banks;
    if (in.fromTable) {
        // banks stays empty when the reading has no banks, and the located branch below then takes
        // bank 0 for every entry.
        if (r.hasBanks) banks.resize(n);
        for (size_t i = 0; i < n; ++i) {
            pointers[i] = in.entries[i].pointer;
            if (r.hasBanks) banks[i] = in.entries[i].bank;
        }
    } else {
        for (size_t i = 0; i < n; ++i) pointers[i] = in.typed[i];
    }
    // Only typed pointers are swapped; table entries and given round starts are not. With swap16,
    // a typed 3412 becomes 1234.
    const bool swap = r.swap16 && !in.fromTable && !in.roundStarts;
    if (swap)
        for (uint32_t& v : pointers) v = Swapped(static_cast<uint16_t>(v));

    TrackRules rules;
    rules.cntrBase = o.cntrBase;
    rules.sizes = o.sizes;
    rules.end = p.end;
    rules.fileSize = in.fileSize;
    // Through a map the starts are file offsets, which do not wrap: their
    // ends and sizes neither (for offsets below 2 GB the same numbers).
    rules.round32 = r.arithmetic == Arithmetic::Round && !in.fromTable &&
                    !(round && !in.roundStarts);
    std::vector<int64_t> starts;

    if (r.arithmetic == Arithmetic::Round) {
        uint32_t base = NumberOf(o.base), strip = NumberOf(o.strip);
        if (round) {
            base = round->base;
            strip = round->strip;
            p.settings.base = UpperHex(base);
            p.settings.strip = UpperHex(strip);
            rules.windowLow = round->low;
            rules.windowHigh = round->high;
        } else {
            p.settings.base = AnswerText(o.base, o.asTyped);
            p.settings.strip = AnswerText(o.strip, o.asTyped);
        }
        if (in.roundStarts) {
            // Given starts replace the computed ones, and pointers is resized to their count so
            // that the pointer and start lists handed to BuildTrackList match in length.
            p.starts32 = std::move(*in.roundStarts);
            pointers.resize(p.starts32.size());
        } else {
            p.starts32.resize(n);
            for (size_t i = 0; i < n; ++i)
                p.starts32[i] = TrackStart(static_cast<uint16_t>(pointers[i]),
                                           static_cast<int32_t>(strip), static_cast<int32_t>(base));
        }
        if (round && !in.roundStarts) {
            // The map's starts are file offsets, so they do not wrap at 32
            // bits as the report's do: one number, one place in the file.
            starts.resize(n);
            for (size_t i = 0; i < n; ++i) {
                const uint16_t pointer = static_cast<uint16_t>(pointers[i]);
                starts[i] = TrackStart64(pointer, strip, base);
                // beyondReport keeps only the first entry, as its index and 64-bit start, whose
                // pointer lies inside the map's window and whose file offset differs from the
                // 32-bit start the report shows.
                if (!p.beyondReport && !OutsideWindow(*round, pointer) &&
                    starts[i] != int64_t{p.starts32[i]})
                    p.beyondReport = std::pair{i, starts[i]};
            }
            // Without tracks, the 64-bit starts served only the check above.
            if (!needTracks) starts.clear();
        } else if (needTracks) {
            starts.assign(p.starts32.begin(), p.starts32.end());
        }
    } else {
        starts.resize(n);
        const uint32_t base = NumberOf(o.base), strip = NumberOf(o.strip);
        for (size_t i = 0; i < n; ++i) {
            if (r.map) {
                const uint32_t bank = banks.empty() ? 0 : static_cast<uint32_t>(banks[i]);
                const uint32_t address =
                    r.pointerCarriesBank ? AddressInBank(pointers[i]) : pointers[i];
                // A bank above 0xFFFFFFFF cannot be passed as a 32-bit bank, so that entry gets
                // kNoStart.
                const auto located = banks.empty() || banks[i] <= 0xFFFFFFFF
                                         ? LocatePointer(*r.map, in.header, bank, address)
                                         : std::nullopt;
                starts[i] = located ? static_cast<int64_t>(*located) : kNoStart;
            } else {
                // Worked in 64 bits, so nothing wraps: pointer 8000, strip 8000 and base 10 give
                // 10, and a pointer below strip minus base gives kNoStart.
                const int64_t offset = int64_t{pointers[i]} - strip + base;
                starts[i] = offset < 0 ? kNoStart : offset;
            }
        }
    }

    p.tableOffset = in.tableOffset;
    p.entryCount = n;
    p.header = in.header;
    // When tracks are not needed, starts may be left empty and no track list is built.
    if (needTracks) p.tracks = BuildTrackList({pointers, banks, starts}, rules);
    // The wide form names the reading's layout and table, while the round form gives the round's
    // settings as strings.
    p.settingsJson = p.shape.wide ? WideSettingsJson(o, r, p, in)
                                  : RoundSettingsJson(o, p, in.header);
    return p;
}

}  // namespace tc
