/*
 * Records, in fixed static memory, the temporary files that exist: up to 16 single files, each by
 * folder descriptor and name, and one numbered series. Callers hold the ending signals while they
 * record. InstallTempFileCleanup makes SIGINT, SIGTERM, SIGHUP and SIGPIPE run the undo hook,
 * remove every recorded file, and re-raise the signal with its default action.
 */
#include "output/temp_files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace tc {

namespace {

// Plain arrays and lock-free atomics: all the handler touches is memory
// that is always there.
constexpr int kSlots = 16;
struct Slot {
    std::atomic<int> folder{-1};  // -1: free
    char name[NAME_MAX + 1];
};
Slot g_slots[kSlots];

struct Series {
    std::atomic<int> folder{-1};
    char prefix[NAME_MAX + 1];
    // The series members numbered from done up to, but not including, made exist: done 2 and made
    // 5 mean numbers 2, 3 and 4.
    std::atomic<uint64_t> done{0}, made{0};
};
Series g_series;

std::atomic<void (*)()> g_undo{nullptr};

constexpr int kEnding[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

sigset_t EndingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kEnding) sigaddset(&set, sig);
    return set;
}

extern "C" void RemoveTempsAndEnd(int sig) {
    const int saved = errno;  // a removal that finds nothing sets it
    // The undo hook runs before the files are removed.
    if (void (*undo)() = g_undo.load()) undo();
    RemoveRecordedTempFiles();
    // The default action is restored before raising, so the process ends with the signal's own
    // status.
    signal(sig, SIG_DFL);
    raise(sig);  // delivered when the handler returns and the mask is lifted
    errno = saved;
}

}  // namespace

SignalHold::SignalHold() {
    const sigset_t set = EndingSignals();
    pthread_sigmask(SIG_BLOCK, &set, &old_);
}

SignalHold::~SignalHold() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

int RecordTempFile(int folder, const char* name) {
    const size_t length = std::strlen(name);
    // A negative folder or a name longer than NAME_MAX is not recorded.
    if (folder < 0 || length > NAME_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        if (g_slots[i].folder.load() != -1) continue;
        // The name is copied before the folder is stored, so a slot shows as taken only once its
        // name is whole.
        std::memcpy(g_slots[i].name, name, length + 1);
        g_slots[i].folder.store(folder);
        return i;
    }
    return -1;
}

void ForgetTempFile(int slot) {
    // An out-of-range slot, such as the -1 from a failed RecordTempFile, is ignored.
    if (slot >= 0 && slot < kSlots) g_slots[slot].folder.store(-1);
}

bool RecordTempSeries(int folder, const char* prefix) {
    const size_t length = std::strlen(prefix);
    // The 21 bytes keep room for the at most 20 digits of a uint64_t, so every number of the
    // series fits.
    if (folder < 0 || length + 21 > NAME_MAX || g_series.folder.load() != -1) return false;
    std::memcpy(g_series.prefix, prefix, length + 1);
    g_series.done.store(0);
    g_series.made.store(0);
    // The folder is stored last, as with the slots.
    g_series.folder.store(folder);
    return true;
}

void SetSeriesMade(uint64_t made) { g_series.made.store(made); }
void SetSeriesDone(uint64_t done) { g_series.done.store(done); }
void ForgetTempSeries() { g_series.folder.store(-1); }

size_t FormatSeriesName(char* out, size_t room, const char* prefix, uint64_t n) {
    char digits[24];
    size_t count = 0;
    // A do-while, so 0 gives "0". The digits come out lowest first and are reversed below: 305
    // gives '5', '0', '3'.
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    const size_t length = std::strlen(prefix);
    // room counts the NUL: prefix "ab" with 17 needs 5 bytes.
    if (length + count + 1 > room) return 0;
    std::memcpy(out, prefix, length);
    for (size_t k = 0; k < count; ++k) out[length + k] = digits[count - 1 - k];
    out[length + count] = '\0';
    return length + count;
}

void RemoveRecordedTempFiles() {
    for (Slot& s : g_slots) {
        const int folder = s.folder.load();
        // The result is not checked: a file already renamed or gone simply fails to unlink.
        if (folder >= 0) unlinkat(folder, s.name, 0);
    }
    const int folder = g_series.folder.load();
    if (folder >= 0) {
        char name[NAME_MAX + 1];
        const uint64_t made = g_series.made.load();
        for (uint64_t n = g_series.done.load(); n < made; ++n)
            if (FormatSeriesName(name, sizeof name, g_series.prefix, n)) unlinkat(folder, name, 0);
    }
}

void SetSignalUndo(void (*undo)()) { g_undo.store(undo); }

void InstallTempFileCleanup() {
    struct sigaction sa {};
    sa.sa_handler = RemoveTempsAndEnd;
    sa.sa_mask = EndingSignals();  // one cleanup at a time
    for (int sig : kEnding) {
        struct sigaction old {};
        // A signal the parent ignores stays ignored (nohup), all but
        // SIGPIPE: a reader that went away ends the run whoever started it.
        if (sig != SIGPIPE && sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &sa, nullptr);
    }
    signal(SIGXFSZ, SIG_IGN);
}

std::string TempSuffix() {
    static std::atomic<uint64_t> count{0};
    // Read once per process; if getentropy fails, the current time is used instead.
    static const uint64_t salt = [] {
        uint64_t r = 0;
        if (getentropy(&r, sizeof r) != 0) r = static_cast<uint64_t>(time(nullptr));
        return r;
    }();
    static const long pid = static_cast<long>(getpid());
    char buf[64];
    // Only the low 40 bits of the salt are printed, at most ten hex digits, which is as many as
    // LeftoverTemp accepts in that field.
    std::snprintf(buf, sizeof buf, ".%ld.%llx.%llx", pid,
                  static_cast<unsigned long long>(salt & 0xFFFFFFFFFFull),
                  static_cast<unsigned long long>(count.fetch_add(1)));
    return buf;
}

unsigned CreationMask() {
    static const mode_t mask = [] {
        // The mask read is put straight back; the static makes this happen only on the first call.
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return mask;
}

}  // namespace tc
