#pragma once
// Temporary files that no signal may leave behind. Each is recorded (its
// folder's descriptor and its name) while the signals that end a run are
// held, so there is no moment at which one exists unrecorded; the handlers
// remove what is recorded and then end the process as the signal would.
#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tc {

// Holds SIGINT, SIGTERM, SIGHUP and SIGPIPE while it lives.
class SignalHold {
public:
    SignalHold();
    ~SignalHold();
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;

private:
    sigset_t old_;
};

// One temporary file, by the descriptor of its folder and its name (at
// most NAME_MAX bytes). With signals held. -1 when every place is taken.
int RecordTempFile(int folder, const char* name);
void ForgetTempFile(int slot);

// A series of temporary files in one folder, named by FormatSeriesName
// from a prefix and a number; those from `done` up to `made` exist. One
// series at a time: false when one is recorded already. With signals held.
bool RecordTempSeries(int folder, const char* prefix);
void SetSeriesMade(uint64_t made);
void SetSeriesDone(uint64_t done);
void ForgetTempSeries();
// prefix followed by n in decimal, into out (room bytes, NUL included);
// the length, or 0 when it does not fit. Safe in a signal handler.
size_t FormatSeriesName(char* out, size_t room, const char* prefix, uint64_t n);

// Removes every recorded temporary file. Safe in a signal handler.
void RemoveRecordedTempFiles();

// Something the signals that end a run undo first, besides the temporary
// files (such as a progress line on the terminal): one at a time, nullptr
// for none. It runs in the signal handler and must be safe there.
void SetSignalUndo(void (*undo)());

// Once per process, before the first temporary file: SIGINT, SIGTERM and
// SIGHUP (unless the parent ignores them) and SIGPIPE remove the recorded
// files and then end the process as they would, so a reader that goes
// away ends the run quietly, as it ends cat; SIGXFSZ is ignored, so a
// file size limit is an ordinary write error (EFBIG).
void InstallTempFileCleanup();

// A suffix for temporary names that no other run picks: the process, a
// count, and random bits against a name someone planted.
std::string TempSuffix();

// The process's file creation mask (read once; reading it means setting it),
// for the mode a temporary file is given.
unsigned CreationMask();

}  // namespace tc
