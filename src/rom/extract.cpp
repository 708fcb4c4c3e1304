#include "rom/extract.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "output/track_folder.h"
#include "text/hex_value.h"

namespace tc {

namespace {

constexpr size_t kManifestChunk = 64 * 1024;

// One context and one fetched algorithm for all the tracks: setting them up
// costs more than hashing a short track.
class Hasher {
public:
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
        return md_ && ctx_ && EVP_DigestInit_ex(ctx_, md_, nullptr) == 1 &&
               EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()) == 1 &&
               EVP_DigestFinal_ex(ctx_, digest.data(), &length) == 1 && length == digest.size();
    }

private:
    EVP_MD* md_;
    EVP_MD_CTX* ctx_;
};

size_t DigitCount(int64_t number) {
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
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return (number < 0 ? "track_-" : "track_") + digits + ".bin";
}

const char* ProblemWord(PieceFate fate) {
    switch (fate) {
        case PieceFate::Open: return "open";
        case PieceFate::Backwards: return "backwards";
        case PieceFate::PastEnd: return "past end of file";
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

ExtractPlan PlanExtraction(const GameFile& file, const TrackList& tracks) {
    ExtractPlan plan;
    plan.fileSize = file.Size();
    Hasher hasher;
    file.Sha256(plan.fileDigest);
    size_t width = 1;
    for (const Track& t : tracks) width = std::max(width, DigitCount(t.number));

    plan.pieces.reserve(tracks.size());
    for (const Track& t : tracks) {
        TrackPiece p;
        p.number = t.number;
        p.start = t.start;
        p.end = t.end;
        p.duplicate = t.Has(kTrackDuplicate);
        p.duplicateOf = t.firstWithStart;
        if (t.Has(kTrackOpen)) p.fate = PieceFate::Open;
        else if (t.Has(kTrackBackwards) || t.end < t.start) p.fate = PieceFate::Backwards;
        else if (!file.Contains(t.start, p.ByteCount())) p.fate = PieceFate::PastEnd;
        else p.fate = p.duplicate ? PieceFate::Duplicate : PieceFate::Written;
        if (!p.HasProblem()) p.hashed = hasher.Hash(file.Bytes(t.start, p.ByteCount()), p.digest);
        if (p.fate == PieceFate::Written) p.fileName = TrackFileName(t.number, width);
        plan.pieces.push_back(std::move(p));
    }
    return plan;
}

std::string ProblemMessage(const TrackPiece& p, uint64_t fileSize) {
    std::string text = "track " + std::to_string(p.number) + ": ";
    switch (p.fate) {
        case PieceFate::Open: text += "open (no end after start " + UpperHex(p.start) + ")"; break;
        case PieceFate::Backwards:
            text += "negative size (start " + UpperHex(p.start) + ", end " + UpperHex(p.end) + ")";
            break;
        case PieceFate::PastEnd:
            text += "runs past the end of the game file (end " + UpperHex(p.end) + ", file size " +
                    UpperHex(fileSize) + ")";
            break;
        default: return text + "written";
    }
    return text + ", no file written";
}

namespace {

void AppendManifestHead(std::string& json, const ExtractPlan& plan) {
    json += "{\n  \"game_file\": {\"size\": " + std::to_string(plan.fileSize) +
            ", \"sha256\": \"" + HexDigest(plan.fileDigest) + "\"},\n  \"tracks\": [";
}

void AppendManifestEntry(std::string& json, const TrackPiece& p, bool first) {
    json += first ? "\n    {\"track\": " : ",\n    {\"track\": ";
    json += std::to_string(p.number);
    json += ", \"start\": ";
    json += std::to_string(p.start);
    json += ", \"end\": ";
    json += p.fate == PieceFate::Open ? "null" : std::to_string(p.end);
    json += ", \"bytes\": ";
    const bool counted = p.fate != PieceFate::Open && p.fate != PieceFate::Backwards;
    json += counted ? std::to_string(p.ByteCount()) : "null";
    json += ", \"sha256\": ";
    if (p.hashed) {
        json += '"';
        json += HexDigest(p.digest);
        json += '"';
    } else {
        json += "null";
    }
    // File names are digits, letters, '_', '-' and '.': nothing to escape.
    json += ", \"file\": ";
    if (p.fileName.empty()) {
        json += "null";
    } else {
        json += '"';
        json += p.fileName;
        json += '"';
    }
    json += ", \"duplicate_of\": ";
    json += p.duplicate ? std::to_string(p.duplicateOf) : "null";
    json += ", \"problem\": ";
    const char* word = ProblemWord(p.fate);
    if (word) {
        json += '"';
        json += word;
        json += '"';
    } else {
        json += "null";
    }
    json += '}';
}

void AppendManifestTail(std::string& json, const ExtractPlan& plan) {
    json += plan.pieces.empty() ? "]\n}\n" : "\n  ]\n}\n";
}

}  // namespace

std::string ManifestJson(const ExtractPlan& plan) {
    std::string json;
    json.reserve(128 + plan.pieces.size() * 240);
    AppendManifestHead(json, plan);
    for (size_t i = 0; i < plan.pieces.size(); ++i)
        AppendManifestEntry(json, plan.pieces[i], i == 0);
    AppendManifestTail(json, plan);
    return json;
}

Outcome ExtractTracks(const GameFile& file, const TrackList& tracks, TrackFolder& folder,
                      ExtractResult& result, std::string& error) {
    result = {};
    const ExtractPlan plan = PlanExtraction(file, tracks);
    std::vector<std::string> names;
    for (const TrackPiece& p : plan.pieces)
        if (p.fate == PieceFate::Written) names.push_back(p.fileName);
    names.push_back(kManifestName);
    if (const Outcome checked = folder.Prepare(std::move(names), error); checked != Outcome::Done)
        return checked;

    for (const TrackPiece& p : plan.pieces) {
        if (p.HasProblem()) result.problems.push_back(ProblemMessage(p, plan.fileSize));
        if (p.fate != PieceFate::Written) continue;
        if (!p.hashed) {
            error = folder.PathOf(p.fileName) + ": SHA-256 failed";
            return Outcome::Failed;
        }
        const auto bytes = file.Bytes(p.start, p.ByteCount());
        if (!folder.BeginNext(error)) return Outcome::Failed;
        folder.Write({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        if (!folder.End(error)) return Outcome::Failed;
        file.Release(p.start, p.ByteCount());
        ++result.filesWritten;
    }
    // The manifest of a large table runs to megabytes: it goes out in
    // pieces rather than being held whole.
    if (!folder.BeginNext(error)) return Outcome::Failed;
    std::string chunk;
    chunk.reserve(kManifestChunk + 512);
    AppendManifestHead(chunk, plan);
    for (size_t i = 0; i < plan.pieces.size(); ++i) {
        AppendManifestEntry(chunk, plan.pieces[i], i == 0);
        if (chunk.size() >= kManifestChunk) {
            folder.Write(chunk);
            chunk.clear();
        }
    }
    AppendManifestTail(chunk, plan);
    folder.Write(chunk);
    return folder.End(error) ? Outcome::Done : Outcome::Failed;
}

bool ExtractTracks(const GameFile& file, const TrackList& tracks, const std::string& dir,
                   ExtractResult& result, std::string& error) {
    TrackFolder folder;
    return folder.Open(dir, nullptr, error) &&
           ExtractTracks(file, tracks, folder, result, error) == Outcome::Done &&
           folder.Commit(error);
}

}  // namespace tc
