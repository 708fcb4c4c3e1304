#pragma once
// The folder --extract writes: every file in it is made, replaced and
// removed through a descriptor of the folder, never by following a link
// inside it. All files of a run are written into temporary files first and
// put in place together at the end, manifest last, so a run that fails
// half-way leaves the earlier run's files as they were; then the track
// files the earlier manifest listed and this run does not write are
// removed, those still holding the bytes it listed them with. A lock on
// the folder keeps a second run out while one writes; the temporary files
// of a run that was killed are removed once the lock is taken.
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "output/output_guard.h"

namespace tc {

using Sha256Digest = std::array<uint8_t, 32>;

// The most an earlier manifest can take when this command wrote it: a
// larger one, or one with a longer line, is not read.
struct ManifestBounds {
    uint64_t bytes = 0;
    uint64_t line = 0;
};

// A track file an earlier manifest listed, and the SHA-256 it gave it.
struct StaleFile {
    std::string name;
    bool known = false;  // the manifest gave one digest for it
    Sha256Digest digest{};
};

class TrackFolder {
public:
    TrackFolder() = default;
    TrackFolder(const TrackFolder&) = delete;
    TrackFolder& operator=(const TrackFolder&) = delete;
    ~TrackFolder();

    // Makes dir like mkdir -p, opens it (dir itself may be a link to a
    // folder) and takes its lock; then removes the temporary files that
    // runs which were killed left there. guard, if given, names the inputs and
    // outputs that no file of the folder may be. False with error:
    // "<path>: <reason>", "cannot create a folder in <folder>: <reason>" or
    // "<dir> is being written by another run".
    bool Open(const std::string& dir, const OutputGuard* guard, std::string& error);

    // The files of this run, in the order they will be written; the
    // manifest (kManifestName) should be the last. Before anything is
    // written each must be free or a regular file (Failed otherwise, naming
    // it) and none may be an input or output the guard knows (Refused).
    // Reads the manifest of an earlier run, if it is within bounds, for the
    // track files it listed and their SHA-256.
    Outcome Prepare(std::vector<std::string> names, const ManifestBounds& bounds,
                    std::string& error);

    // The next prepared file: into a temporary file of the folder, put in
    // place only by Commit. Write keeps a failure for End to report.
    bool BeginNext(std::string& error);
    void Write(std::string_view bytes);
    bool End(std::string& error);

    // Puts every written file in place, in the order written, then removes
    // the track files the earlier manifest listed and this run did not
    // write (regular files only, none the guard knows, and only while
    // their bytes have the SHA-256 listed; the others are Kept).
    bool Commit(std::string& error);
    // After Commit: the files an earlier run wrote that were changed since,
    // so kept, as messages name them.
    const std::vector<std::string>& Kept() const { return kept_; }
    // Removes every temporary file, and the folders Open made if they are
    // empty; the files in place stay as they were.
    void Abandon();

    // How a message names a file of the folder.
    std::string PathOf(const std::string& name) const;
    const std::string& Shown() const { return shown_; }

private:
    void RemoveLeftovers();
    std::vector<std::string> TrackFilesHere(const std::vector<std::string>& sorted) const;
    void ReadEarlierManifest(const std::vector<std::string>& sorted, const ManifestBounds& bounds);
    bool RemoveIfUnchanged(const StaleFile& file);
    std::string TempName(uint64_t n) const;
    std::string ShownFolder() const;

    std::string shown_;                // the folder as given, for messages
    const OutputGuard* guard_ = nullptr;
    int fd_ = -1;                      // the folder, open and locked
    std::vector<std::string> made_;    // folders Open made, outermost first
    std::vector<std::string> names_;   // the files of this run
    std::vector<mode_t> modes_;        // the mode each will have
    std::vector<StaleFile> stale_;     // the earlier run's, to be removed
    std::vector<std::string> kept_;    // the earlier run's, changed since
    std::string prefix_;               // of the temporary files' names
    uint64_t written_ = 0;             // temporary files made
    uint64_t placed_ = 0;              // put in place
    int file_ = -1;                    // the one being written
    int errno_ = 0;
    bool recorded_ = false;            // the temporary files' series
    bool committed_ = false;
};

}  // namespace tc
