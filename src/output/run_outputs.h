#pragma once
// Every output of one run: checked against the run's inputs and against
// each other before anything is written, made ready (temporary files, the
// extraction folder made and locked) before any work is done, and put in
// place together at the end, once every byte of every one got out.
#include <deque>
#include <optional>
#include <string>

#include "output/output_guard.h"
#include "output/track_folder.h"
#include "output/whole_file.h"

namespace tc {

class RunOutputs {
public:
    // A file the run reads: what it is ("the game file --rom") and its
    // path, "-" for standard input.
    void AddInput(const std::string& what, const std::string& path);
    // A file written whole, by its option ("-o") and path ("-" for standard
    // output). The reference stays valid; the file is opened by Open. A
    // file that must not be a link (see WholeFile::Open) refuses one there.
    WholeFile& AddFile(const std::string& option, const std::string& path, bool followLink = true);
    // The folder extraction writes; opened by Open.
    TrackFolder& AddTrackFolder(const std::string& option, const std::string& dir);

    // Refused with one line when an output is an input or another output
    // (nothing is made then); Failed when a folder or file cannot be made.
    Outcome Open(std::string& message);
    // Finishes every file, so that a write that fails does so before
    // anything is in place; then puts the folder's files in place, then the
    // files in the order they were added. False with message, everything
    // not yet in place given up.
    bool Commit(std::string& message);
    void Abandon();

private:
    OutputGuard guard_;
    struct Output {
        std::string path;
        bool followLink = true;
        WholeFile file;
    };
    std::deque<Output> files_;
    std::optional<TrackFolder> folder_;
    std::string folderPath_;
};

}  // namespace tc
