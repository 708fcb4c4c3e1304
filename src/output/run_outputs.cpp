/*
 * Gathers one run's inputs and outputs, passing each to the OutputGuard. The files are kept in a
 * deque, so the WholeFile references that AddFile returns stay valid as more are added.
 */
#include "output/run_outputs.h"

namespace tc {

void RunOutputs::AddInput(const std::string& what, const std::string& path) {
    guard_.AddInput(what, path);
}

WholeFile& RunOutputs::AddFile(const std::string& option, const std::string& path,
                               bool followLink) {
    guard_.AddOutput(option, path);
    Output& out = files_.emplace_back();
    out.path = path;
    out.followLink = followLink;
    return out.file;
}

TrackFolder& RunOutputs::AddTrackFolder(const std::string& option, const std::string& dir) {
    guard_.AddTrackFolder(option, dir);
    folderPath_ = dir;
    return folder_.emplace();
}

Outcome RunOutputs::Open(std::string& message) {
    // A refusal comes before anything is made.
    if (!guard_.Check(message)) return Outcome::Refused;
    // The folder first: a file may be meant to go into it.
    if (folder_ && !folder_->Open(folderPath_, &guard_, message)) return Outcome::Failed;
    for (Output& out : files_) {
        if (!out.file.Open(out.path, message, out.followLink)) {
            // Gives up the folder and the files already opened.
            Abandon();
            return Outcome::Failed;
        }
    }
    return Outcome::Done;
}

bool RunOutputs::Commit(std::string& message) {
    bool ok = true;
    // Once ok is false, the && skips every later call, and Abandon gives up what is not yet in
    // place.
    for (Output& out : files_) ok = ok && out.file.Finish(message);
    ok = ok && (!folder_ || folder_->Commit(message));
    for (Output& out : files_) ok = ok && out.file.Commit(message);
    if (!ok) Abandon();
    return ok;
}

void RunOutputs::Abandon() {
    for (Output& out : files_) out.file.Abandon();
    if (folder_) folder_->Abandon();
}

}  // namespace tc
