#pragma once
// Cutting tracks out of a game file: one file per track plus a manifest.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "output/track_folder.h"
#include "rom/game_file.h"
#include "tracks/track.h"

namespace tc {

// SHA-256 of bytes; false only when the crypto library fails.
bool Sha256(std::span<const uint8_t> bytes, Sha256Digest& digest);
std::string HexDigest(const Sha256Digest& digest);

// What becomes of one track. The order of the problems is the order in
// which they are looked for: a track has at most one.
enum class PieceFate {
    Written,    // its own file
    Duplicate,  // same start as an earlier track: no file of its own
    Outside,    // its pointer lies outside the map: no place in the file
    Open,       // no end
    Backwards,  // negative size
    PastEnd,    // its bytes run past the end of the game file
};

struct TrackPiece {
    int64_t number = 0;
    uint32_t entry = 0;
    uint32_t pointer = 0;
    int64_t bank = -1;        // -1: none
    bool located = true;      // false: the pointer has no file offset at all
    bool open = false;        // no end
    int64_t start = 0;        // not meaningful unless located
    int64_t end = 0;          // not meaningful unless located and not open
    PieceFate fate = PieceFate::Written;
    bool duplicate = false;   // also true for a duplicate with a problem
    int64_t duplicateOf = 0;  // when duplicate
    bool hashed = false;      // Written and Duplicate: digest of its bytes
    Sha256Digest digest{};
    std::string fileName;     // Written only: "track_<number>.bin"

    bool HasProblem() const {
        return fate != PieceFate::Written && fate != PieceFate::Duplicate;
    }
    // Written, Duplicate; in unsigned arithmetic, as no signed difference
    // holds every pair of offsets.
    uint64_t ByteCount() const {
        return static_cast<uint64_t>(end) - static_cast<uint64_t>(start) + 1;
    }
};

// What the tracks were cut from, for the manifest.
struct ManifestSource {
    std::string gameFile;                  // as given
    std::optional<uint64_t> tableOffset;   // none: pointers given as text
    std::string layout;                    // "p16", "b8,p16le"
    uint64_t entries = 0;
    std::optional<std::string> map;
    std::optional<uint32_t> header;        // with a map
    std::string version;                   // of the command
};

// How far an extraction has got, for a progress line on another thread:
// the bytes to hash and write, and the tracks written.
struct ExtractProgress {
    std::atomic<uint64_t> bytesTotal{0}, bytesDone{0};
    std::atomic<uint64_t> tracks{0}, tracksDone{0};
};

struct ExtractPlan {
    ManifestSource source;
    uint64_t fileSize = 0;
    Sha256Digest fileDigest{};
    std::vector<TrackPiece> pieces;  // one per track, in table order
};

// Decides every track's fate and hashes the bytes of those that have them.
// Pure: reads the file, writes nothing.
ExtractPlan PlanExtraction(const GameFile& file, const TrackList& tracks,
                           const ManifestSource& source, ExtractProgress* progress = nullptr);

// The manifest's text (JSON, LF line ends): the command's version, the
// game file's name, size and digest, the table's place, layout, count, map
// and header, and one entry per track with the keys track, entry, bank,
// pointer, start, end, bytes, sha256, file, duplicate_of and problem (null
// where they do not apply; problem is "outside the map", "open",
// "backwards" or "past end of file").
std::string ManifestJson(const ExtractPlan& plan);
// The same text in pieces, each handed to flush as it is made.
void WriteManifest(const ExtractPlan& plan, const std::function<void(std::string&)>& flush);

// The most a manifest of the largest table (kMaxTableEntries entries, every
// number at its widest, the longest paths and options) can take, and its
// longest line: an earlier manifest beyond them is not this command's.
ManifestBounds LongestManifest();

// "track <number>: <reason>, no file written" for a track with a problem.
std::string ProblemMessage(const TrackPiece& piece, uint64_t fileSize);

struct ExtractResult {
    size_t filesWritten = 0;            // track files, the manifest not counted
    std::vector<std::string> problems;  // ProblemMessage of each, in order
};

// Writes each Written piece to folder/<fileName> and then the manifest,
// into temporary files that folder.Commit puts in place. Before anything is
// written every name is checked (see TrackFolder::Prepare): Failed or
// Refused with error then. Problems are not failures: they are in result.
Outcome ExtractTracks(const GameFile& file, const TrackList& tracks, const ManifestSource& source,
                      TrackFolder& folder, ExtractResult& result, std::string& error,
                      ExtractProgress* progress = nullptr);

}  // namespace tc
