#include "output/run_outputs.h"

#include <tuple>

namespace tc {

void RunOutputs::AddInput(const std::string& what, const std::string& path) {
    guard_.AddInput(what, path);
}

WholeFile& RunOutputs::AddFile(const std::string& option, const std::string& path) {
    guard_.AddOutput(option, path);
    return files_.emplace_back(std::piecewise_construct, std::forward_as_tuple(path),
                               std::forward_as_tuple())
        .second;
}

TrackFolder& RunOutputs::AddTrackFolder(const std::string& option, const std::string& dir) {
    guard_.AddTrackFolder(option, dir);
    folderPath_ = dir;
    return folder_.emplace();
}

Outcome RunOutputs::Open(std::string& message) {
    if (!guard_.Check(message)) return Outcome::Refused;
    // The folder first: a file may be meant to go into it.
    if (folder_ && !folder_->Open(folderPath_, &guard_, message)) return Outcome::Failed;
    for (auto& [path, file] : files_) {
        if (!file.Open(path, message)) {
            Abandon();
            return Outcome::Failed;
        }
    }
    return Outcome::Done;
}

bool RunOutputs::Commit(std::string& message) {
    bool ok = true;
    for (auto& file : files_) ok = ok && file.second.Finish(message);
    ok = ok && (!folder_ || folder_->Commit(message));
    for (auto& file : files_) ok = ok && file.second.Commit(message);
    if (!ok) Abandon();
    return ok;
}

void RunOutputs::Abandon() {
    for (auto& file : files_) file.second.Abandon();
    if (folder_) folder_->Abandon();
}

}  // namespace tc
