#pragma once
// No output may be an input of the run or another output of it. Each path
// is resolved as the kernel will resolve it when the run opens it: links
// followed and ".." taken in the folders that exist, and applied to the
// names alone in the folders the run is still to make (those of
// --extract). Files that exist are then compared by device and inode; a
// file that does not exist yet by its folder's device and inode and the
// rest of its path, so that two outputs naming one new file are caught
// before either exists. Only regular files take part: a terminal or a
// pipe that two outputs share loses nothing.
#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tc {

// How a step that writes ended: Refused means an output would have
// destroyed an input or another output, and nothing was written.
enum class Outcome { Done, Failed, Refused };

struct FileKey {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileKey&) const = default;
};

inline FileKey KeyOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// Where a path is or would be: an existing folder and the rest of the path
// below it ("" for the folder itself).
struct Place {
    FileKey folder;
    std::string rest;
    bool operator==(const Place&) const = default;
};

// The names a track folder writes and removes: "manifest.json" and
// "track_<n>.bin" (n decimal, a minus sign allowed).
bool IsTrackFileName(std::string_view name);
inline constexpr const char* kManifestName = "manifest.json";

class OutputGuard {
public:
    // A file the run reads: what it is ("the game file --rom") and its path,
    // "-" for standard input. One that cannot be looked at is left to the
    // reader to report.
    void AddInput(const std::string& what, const std::string& path);
    // A file the run writes: its option and path, "-" for standard output.
    // Looked at by Check, once the folder the run makes is known.
    void AddOutput(const std::string& option, const std::string& path);
    // The folder of --extract: the manifest and track file names in it are
    // its own.
    void AddTrackFolder(const std::string& option, const std::string& dir);

    // False with one line, "<output> is <input>; give another name", at the
    // first output that is an input or another output. Before anything is
    // made, and before Holder.
    bool Check(std::string& message);
    // How a message names an input or output that is this file, or nullptr.
    const std::string* Holder(const struct stat& st) const;

private:
    struct Input {
        std::string label;
        FileKey key;
    };
    struct Output {
        std::string label;
        std::string path;
        bool named = true;            // false for standard output
        std::optional<FileKey> file;  // the regular file it writes into
        std::optional<Place> place;   // a file replaced whole: where it lands
        int stream = -1;              // a descriptor written directly
    };
    struct Folder {
        std::string label;
        std::string path;
        std::optional<Place> place;  // none: the folder cannot be made
        std::vector<Place> made;     // the folders the run makes for it
    };
    void Resolve(Output& out) const;
    std::vector<Input> inputs_;
    std::vector<Output> outputs_;
    std::optional<Folder> folder_;
};

}  // namespace tc
