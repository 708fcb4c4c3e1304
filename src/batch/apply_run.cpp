/*
 * Carries out --apply as five steps handed to RunSteps in order: declare and open the outputs,
 * read the game file and the patch, apply the patch into a byte buffer, write that buffer to
 * --patched, then commit the outputs. An ApplyRun holds what the steps share: the options, the
 * message a failing step leaves, the two opened files and the bytes made. The patch kind is chosen
 * from the patch's first bytes, never from its name.
 */
#include "batch/apply_run.h"

#include <cstring>
#include <string>
#include <vector>

#include "batch/diagnostics.h"
#include "output/run_outputs.h"
#include "output/temp_files.h"
#include "patch/bps_patch.h"
#include "patch/ips_patch.h"
#include "rom/game_file.h"

namespace tc {

namespace {

class ApplyRun {
public:
    explicit ApplyRun(const BatchOptions& options) : o_(options) {}

    Outcome OpenOutputs() {
        outputs_.AddInput("the game file --rom", *o_.rom);
        outputs_.AddInput("the patch --apply", *o_.apply);
        // Write uses this pointer into outputs_, so OpenOutputs has to run before Write.
        patched_ = &outputs_.AddFile("--patched", *o_.patched, false);
        return outputs_.Open(message_);
    }
    Outcome OpenFiles() {
        return GameFile::Open(*o_.rom, rom_, message_) && GameFile::Open(*o_.apply, patch_, message_)
                   ? Outcome::Done
                   : Outcome::Failed;
    }
    // By the patch's first bytes, whatever its name.
    Outcome Apply() {
        const std::span<const uint8_t> patch = patch_.All();
        std::string why;
        bool applied;
        // A patch that starts with neither PATCH nor BPS1 is Refused rather than Failed; the
        // header gives that case exit status 2.
        if (patch_.StartsWith("PATCH")) {
            applied = ApplyIps(rom_.All(), patch, made_, why);
        } else if (patch_.StartsWith("BPS1")) {
            applied = ApplyBps(rom_.All(), patch, made_, why);
        } else {
            message_ = *o_.apply + ": not an IPS or BPS patch (it starts with neither PATCH nor BPS1)";
            return Outcome::Refused;
        }
        if (applied) return Outcome::Done;
        // The applier's reason is kept after the patch's path, so the message names the file that
        // did not fit.
        message_ = *o_.apply + ": " + why + "; nothing written";
        return Outcome::Failed;
    }
    Outcome Write() {
        patched_->Write(reinterpret_cast<const char*>(made_.data()), made_.size());
        return Outcome::Done;
    }
    Outcome PutInPlace() { return outputs_.Commit(message_) ? Outcome::Done : Outcome::Failed; }

    const std::string& Message() const { return message_; }

private:
    // Held by reference: the options must outlive the run, as they do within RunApply.
    const BatchOptions& o_;
    std::string message_;
    RunOutputs outputs_;
    WholeFile* patched_ = nullptr;
    GameFile rom_, patch_;
    std::vector<uint8_t> made_;
};

}  // namespace

int RunApply(const BatchOptions& options) {
    InstallTempFileCleanup();
    ApplyRun run(options);
    return ExitStatus(RunSteps(run, {&ApplyRun::OpenOutputs, &ApplyRun::OpenFiles, &ApplyRun::Apply,
                                     &ApplyRun::Write, &ApplyRun::PutInPlace}));
}

}  // namespace tc
