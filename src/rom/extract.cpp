/*
 * Turns located tracks into files. PlanExtraction gives every track a fate and hashes, with
 * SHA-256, the whole game file and each piece without a problem. ExtractTracks then writes each
 * Written piece into the TrackFolder and closes with a JSON manifest of every piece. The folder is
 * first prepared with all file names, the manifest last, and a bound on the manifest from
 * LongestManifest; files are then begun and ended one at a time in that order. Progress counters,
 * when given, count the whole-file hash, each piece's hash and each write.
 */
#include "rom/extract.h"

#include <openssl/evp.h>
#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <functional>

#include "output/track_folder.h"
#include "rom/table_reader.h"
#include "text/hex_value.h"
#include "text/json_writer.h"
#include "text/numbers.h"

namespace tc {

namespace {

constexpr size_t kManifestChunk = 64 * 1024;
// The longest one argument of a command line can be (MAX_ARG_STRLEN).
constexpr size_t kLongestArgument = 32 * 4096;

// One context and one fetched algorithm for all the tracks: setting them up
// costs more than hashing a short track.
class Hasher {
public:
    // If either setup call fails, its pointer stays null and every Hash returns false.
    Hasher()
        : md_(EVP_MD_fetch(nullptr, "SHA256", nullptr)), ctx_(EVP_MD_CTX_new()) {}
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;
    ~Hasher() {
        EVP_MD_CTX_free(ctx_);
        EVP_MD_free(md_);
    }
    bool Hash(std::span<const uint8_t> bytes, Sha256Digest& digest) {
        unsigned int length = 0;
        // Init resets the shared context, so one Hasher serves many digests in turn; the length
        // check demands a full digest.
        return md_ && ctx_ && EVP_DigestInit_ex(ctx_, md_, nullptr) == 1 &&
               EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()) == 1 &&
               EVP_DigestFinal_ex(ctx_, digest.data(), &length) == 1 && length == digest.size();
    }

private:
    EVP_MD* md_;
    EVP_MD_CTX* ctx_;
};

size_t DigitCount(int64_t number) {
    // Negating through unsigned keeps INT64_MIN from overflowing; the sign is not counted, so -120
    // gives 3.
    uint64_t magnitude = number < 0 ? 0 - static_cast<uint64_t>(number) : uint64_t(number);
    size_t digits = 1;
    while (magnitude >= 10) {
        magnitude /= 10;
        ++digits;
    }
    return digits;
}

std::string TrackFileName(int64_t number, size_t width) {
    std::string digits = std::to_string(number < 0 ? 0 - static_cast<uint64_t>(number)
                                                   : static_cast<uint64_t>(number));
    // Padded to the shared width: 7 with width 3 is track_007.bin, and -7 is track_-007.bin.
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return (number < 0 ? "track_-" : "track_") + digits + ".bin";
}

const char* ProblemWord(PieceFate fate) {
    switch (fate) {
        case PieceFate::Open: return "open";
        case PieceFate::Backwards: return "backwards";
        case PieceFate::PastEnd: return "past end of file";
        case PieceFate::Outside: return "outside the map";
        // Written and Duplicate pieces have no problem word, so the manifest shows null for them.
        default: return nullptr;
    }
}

}  // namespace

bool Sha256(std::span<const uint8_t> bytes, Sha256Digest& digest) {
    Hasher hasher;
    return hasher.Hash(bytes, digest);
}

std::string HexDigest(const Sha256Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(digest.size() * 2, '0');
    for (size_t i = 0; i < digest.size(); ++i) {
        text[2 * i] = kDigits[digest[i] >> 4];
        text[2 * i + 1] = kDigits[digest[i] & 15];
    }
    return text;
}

ExtractPlan PlanExtraction(const GameFile& file, const TrackList& tracks,
                           const ManifestSource& source, ExtractProgress* progress) {
    ExtractPlan plan;
    plan.source = source;
    plan.fileSize = file.Size();
    size_t width = 1;
    // One width for every name, from the track number with the most digits: numbers 5 and 120 give
    // width 3.
    for (const Track& t : tracks) width = std::max(width, DigitCount(t.number));

    // Every fate first, so that the work ahead is known before the hashing.
    uint64_t work = plan.fileSize, written = 0;
    plan.pieces.reserve(tracks.size());
    // Fates are tested in order, so a track with several faults takes the first that applies:
    // outside before open, open before backwards. A start is checked as non-negative before it is
    // cast and checked against the file.
    for (const Track& t : tracks) {
        TrackPiece p;
        p.number = t.number;
        p.entry = t.entry;
        p.pointer = t.pointer;
        p.bank = t.bank;
        p.start = t.start;
        p.end = t.end;
        p.duplicate = t.Has(kTrackDuplicate);
        p.located = t.located;
        p.open = t.Has(kTrackOpen);
        p.duplicateOf = t.firstWithStart;
        // Outside the map's window the pointer names no place in the file,
        // whatever a round's arithmetic makes of it.
        if (!t.located || t.Has(kTrackOutside)) p.fate = PieceFate::Outside;
        else if (t.Has(kTrackOpen)) p.fate = PieceFate::Open;
        else if (t.Has(kTrackBackwards) || t.end < t.start) p.fate = PieceFate::Backwards;
        else if (t.start < 0 || !file.Contains(static_cast<uint64_t>(t.start), p.ByteCount()))
            p.fate = PieceFate::PastEnd;
        else p.fate = p.duplicate ? PieceFate::Duplicate : PieceFate::Written;
        // Pieces with a problem are never hashed, so they add nothing here.
        if (!p.HasProblem()) work += p.ByteCount();
        if (p.fate == PieceFate::Written) {
            p.fileName = TrackFileName(t.number, width);
            work += p.ByteCount();
            ++written;
        }
        plan.pieces.push_back(std::move(p));
    }
    if (progress) {
        progress->bytesTotal = work;
        progress->tracks = written;
    }

    // In blocks, so that memory does not grow with the game file.
    file.Sha256(plan.fileDigest, progress ? &progress->bytesDone : nullptr);
    Hasher hasher;
    for (TrackPiece& p : plan.pieces) {
        if (p.HasProblem()) continue;
        // hashed records success; ExtractTracks refuses to write a Written piece whose hash
        // failed.
        p.hashed = hasher.Hash(file.Bytes(static_cast<uint64_t>(p.start), p.ByteCount()), p.digest);
        if (progress) progress->bytesDone += p.ByteCount();
    }
    return plan;
}

std::string ProblemMessage(const TrackPiece& p, uint64_t fileSize) {
    std::string text = "track " + std::to_string(p.number) + ": ";
    switch (p.fate) {
        case PieceFate::Outside:
            // A negative bank means none and leaves the bank out of the message.
            text += "its pointer " + HexForPeople(p.pointer) +
                    (p.bank >= 0 ? " in bank " + HexForPeople(static_cast<uint64_t>(p.bank)) : "") +
                    " lies outside the map";
            break;
        case PieceFate::Open:
            text += "open (no end after start " + HexForPeople(static_cast<uint64_t>(p.start)) + ")";
            break;
        case PieceFate::Backwards:
            // A negative end is shown as a minus sign before the hex of its magnitude.
            text += "negative size (start " + HexForPeople(static_cast<uint64_t>(p.start)) +
                    ", end " + (p.end < 0 ? "-" + HexForPeople(static_cast<uint64_t>(-p.end))
                                          : HexForPeople(static_cast<uint64_t>(p.end))) +
                    ")";
            break;
        case PieceFate::PastEnd:
            text += "runs past the end of the game file (end " +
                    HexForPeople(static_cast<uint64_t>(p.end)) + ", file size " +
                    HexForPeople(fileSize) + ")";
            break;
        // Fates with no problem end here, without the closing words.
        default: return text + "written";
    }
    return text + ", no file written";
}

namespace {

std::string BaseName(const std::string& path) {
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

void WriteManifest(const ExtractPlan& plan, const std::function<void(std::string&)>& flush) {
    const ManifestSource& s = plan.source;
    std::string json;
    // Room for one chunk plus slack, since a flush comes only after a whole entry has pushed the
    // buffer past the chunk size.
    json.reserve(kManifestChunk + 1024);
    JsonWriter j(json);
    j.OneALine(2, 0).BeginObject();
    j.Key("command").BeginObject().Member("name", "tallocalc-report").Member("version", s.version);
    j.EndObject();
    j.Key("game_file")
        .BeginObject()
        .Name("name", BaseName(s.gameFile))
        .Name("path", s.gameFile)
        .Member("size", plan.fileSize)
        .Member("sha256", HexDigest(plan.fileDigest))
        .EndObject();
    j.Key("table").BeginObject().Key("offset");
    if (s.tableOffset) j.UInt(*s.tableOffset);
    else j.Null();
    j.Member("layout", s.layout).Member("count", s.entries).Key("map");
    if (s.map) j.String(*s.map);
    else j.Null();
    j.Key("header");
    if (s.header) j.UInt(*s.header);
    else j.Null();
    j.EndObject();
    j.Key("tracks").OneALine(4, 2).BeginArray();
    for (const TrackPiece& p : plan.pieces) {
        j.BeginObject().Member("track", p.number).Member("entry", p.entry).Key("bank");
        if (p.bank >= 0) j.Int(p.bank);
        else j.Null();
        j.Member("pointer", p.pointer).Key("start");
        // An unlocated track has neither start nor end; an open one has a start but no end.
        if (!p.located) j.Null();
        else j.Int(p.start);
        j.Key("end");
        if (!p.located || p.open) j.Null();
        else j.Int(p.end);
        j.Key("bytes");
        // A PastEnd piece keeps its size though it was neither hashed nor written, so the manifest
        // shows how far it reaches.
        if (p.fate == PieceFate::Written || p.fate == PieceFate::Duplicate ||
            p.fate == PieceFate::PastEnd)
            j.UInt(p.ByteCount());
        else j.Null();
        j.Key("sha256");
        if (p.hashed) j.String(HexDigest(p.digest));
        else j.Null();
        j.Key("file");
        if (p.fileName.empty()) j.Null();
        else j.String(p.fileName);
        j.Key("duplicate_of");
        if (p.duplicate) j.Int(p.duplicateOf);
        else j.Null();
        j.Key("problem");
        if (const char* word = ProblemWord(p.fate)) j.String(word);
        else j.Null();
        j.EndObject();
        // A large table's manifest runs to megabytes: it goes out in pieces.
        if (json.size() >= kManifestChunk) {
            flush(json);
            json.clear();
        }
    }
    // The remainder, with the closing brackets and a final newline, always goes out in one last
    // flush.
    j.EndArray().EndObject();
    json += '\n';
    flush(json);
}

std::string ManifestJson(const ExtractPlan& plan) {
    std::string all;
    WriteManifest(plan, [&](std::string& piece) { all += piece; });
    return all;
}

ManifestBounds LongestManifest() {
    // Worked out once, on the first call, and kept for the life of the program.
    static const ManifestBounds bounds = [] {
        // The game file's path as long as a path can be, every byte one
        // that takes the most to write; options as long as an argument can
        // be; every number at its widest.
        ExtractPlan plan;
        plan.source.gameFile = std::string(PATH_MAX, '\xFF');
        plan.source.tableOffset = UINT64_MAX;
        plan.source.layout = std::string(kLongestArgument, 'x');
        plan.source.entries = UINT64_MAX;
        plan.source.map = std::string(kLongestArgument, 'x');
        plan.source.header = UINT32_MAX;
        plan.source.version = std::string(256, '\xFF');
        plan.fileSize = UINT64_MAX;
        const std::string bare = ManifestJson(plan);
        size_t entry = 0;
        // These two fates carry a byte count; with hashed, duplicate and a file name set as well,
        // every field of the entry is non-null and at its widest.
        for (PieceFate fate : {PieceFate::Written, PieceFate::PastEnd}) {
            TrackPiece p;
            // Every number is at its most negative, its widest form in decimal. The byte count
            // this leaves is small, and the 20 added below makes up for it.
            p.number = p.bank = p.start = p.end = p.duplicateOf = INT64_MIN;
            p.entry = p.pointer = UINT32_MAX;
            p.fate = fate;
            p.duplicate = p.hashed = true;
            p.fileName = TrackFileName(INT64_MIN, 20);
            plan.pieces = {p};
            // One entry's cost is measured as the growth from one piece to two, which takes in the
            // separator between entries.
            const size_t one = ManifestJson(plan).size();
            plan.pieces = {p, p};
            // bytes, end - start + 1, has 20 digits at the most.
            entry = std::max(entry, ManifestJson(plan).size() - one + 20);
        }
        ManifestBounds b;
        // The bare manifest plus kMaxTableEntries entries of the widest size.
        b.bytes = bare.size() + uint64_t{kMaxTableEntries} * entry;
        size_t line = 0, from = 0;
        for (size_t nl; (nl = bare.find('\n', from)) != std::string::npos; from = nl + 1)
            line = std::max(line, nl - from);
        // An entry's line is no longer than the entry's measured size, so the larger of the two
        // values bounds every line.
        b.line = std::max(line, entry);
        return b;
    }();
    return bounds;
}

Outcome ExtractTracks(const GameFile& file, const TrackList& tracks, const ManifestSource& source,
                      TrackFolder& folder, ExtractResult& result, std::string& error,
                      ExtractProgress* progress) {
    // result starts empty, so a failure part way through leaves only what was written before it.
    result = {};
    const ExtractPlan plan = PlanExtraction(file, tracks, source, progress);
    std::vector<std::string> names;
    for (const TrackPiece& p : plan.pieces)
        if (p.fate == PieceFate::Written) names.push_back(p.fileName);
    // Names go in the order the files are begun: each Written piece in plan order, then the
    // manifest last.
    names.push_back(kManifestName);
    // Any outcome from Prepare other than Done is passed straight back before any file is written.
    if (const Outcome checked = folder.Prepare(std::move(names), LongestManifest(), error);
        checked != Outcome::Done)
        return checked;

    for (const TrackPiece& p : plan.pieces) {
        if (p.HasProblem()) result.problems.push_back(ProblemMessage(p, plan.fileSize));
        if (p.fate != PieceFate::Written) continue;
        // A failed hash stops the run before this piece's file is begun.
        if (!p.hashed) {
            error = folder.PathOf(p.fileName) + ": SHA-256 failed";
            return Outcome::Failed;
        }
        const uint64_t start = static_cast<uint64_t>(p.start);
        const auto bytes = file.Bytes(start, p.ByteCount());
        if (!folder.BeginNext(error)) return Outcome::Failed;
        folder.Write({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        if (!folder.End(error)) return Outcome::Failed;
        // The range is released once written; each Written piece is read only this once here.
        file.Release(start, p.ByteCount());
        ++result.filesWritten;
        if (progress) {
            // Counts the write pass that PlanExtraction added to bytesTotal.
            progress->bytesDone += p.ByteCount();
            ++progress->tracksDone;
        }
    }
    // The manifest was the last name given to Prepare, so it is begun last.
    if (!folder.BeginNext(error)) return Outcome::Failed;
    WriteManifest(plan, [&](std::string& piece) { folder.Write(piece); });
    return folder.End(error) ? Outcome::Done : Outcome::Failed;
}

}  // namespace tc
