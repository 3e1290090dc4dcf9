#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace tintavo::cli {

namespace {

// The temporary files being written, for the signal handler: fixed buffers, since the handler
// may only call async-signal-safe functions. Outputs beyond the slots are still written whole
// or not at all; an interrupt just leaves their temporary file behind.
//
// A slot's state says who may touch its path: Free (anyone may claim it), Filling (its claimer
// writes the path), Published (the handler may read it), Removing (the handler reads it; no one
// may release or refill it). A handler interrupting a thread that releases and refills a slot
// thus never reads a path being rewritten.
enum SlotState : int { Free, Filling, Published, Removing };
struct PendingSlot {
    char path[4096];
    std::atomic<int> state{Free};
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free slots");
constexpr std::size_t SlotCount = 64;
PendingSlot pendingSlots[SlotCount];

extern "C" void RemovePendingAndDie(int signal) {
    for (PendingSlot& slot : pendingSlots) {
        int published = Published;
        if (slot.state.compare_exchange_strong(published, Removing)) {
            unlink(slot.path);
        }
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The signals whose default action ends the process, but for SIGPIPE and SIGXFSZ (ignored:
// their write fails instead) and SIGKILL (which nothing can catch).
std::vector<int> EndingSignals() {
    std::vector<int> signals{SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
                             SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL, SIGSYS,
                             SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,  SIGFPE,  SIGSEGV};
#ifdef SIGSTKFLT
    signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
    signals.push_back(SIGPWR);
#endif
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        signals.push_back(signal);
    }
    return signals;
}

// The signals a fault of the process itself raises, rather than another process or the system.
bool IsFault(int signal) {
    return signal == SIGILL || signal == SIGTRAP || signal == SIGABRT || signal == SIGBUS ||
           signal == SIGFPE || signal == SIGSEGV || signal == SIGSYS;
}

int ClaimSlot(const std::string& path) {
    if (path.size() >= sizeof pendingSlots[0].path) {
        return -1;
    }
    for (std::size_t i = 0; i < SlotCount; ++i) {
        int free = Free;
        if (pendingSlots[i].state.compare_exchange_strong(free, Filling)) {
            std::memcpy(pendingSlots[i].path, path.c_str(), path.size() + 1);
            pendingSlots[i].state.store(Published);
            return static_cast<int>(i);
        }
    }
    return -1;
}

void ReleaseSlot(int slot) {
    if (slot >= 0) {
        // A handler that has taken the slot (Removing) ends the process: leave it to it.
        int published = Published;
        pendingSlots[slot].state.compare_exchange_strong(published, Free);
    }
}

[[noreturn]] void Fail(const std::string& target, const std::string& reason) {
    throw std::runtime_error(target + ": " + reason);
}

std::string Reason() {
    return std::strerror(errno);
}

// The process's umask, read without changing it: umask() can only be read by setting it, and
// setting it while other threads create files would give their files the wrong mode.
mode_t ReadUmask() {
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status) != nullptr) {
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        }
        std::fclose(status);
        if (found) {
            return static_cast<mode_t>(mask & 0777);
        }
    }
    // Without /proc: read it by setting it, still before main, while no other thread runs.
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}

// The mode a new file gets: worked out once at start-up, before any batch thread runs.
const mode_t defaultFileMode = 0666 & ~ReadUmask();

// A file written through a stream that asks the system to start putting each few megabytes on
// the disk as they are written: the sync that makes the file durable before it is renamed into
// place then waits for the last of them only, not the whole file (about 10 ms for a
// 20-megapixel picture's JPEG, a tenth of its keep, when it all waited for the end).
struct WrittenBack {
    int fd = -1;
    off_t written = 0;
    off_t started = 0; // the bytes the system was asked to start writing

    static constexpr off_t Step = 1 << 20;

    static ssize_t Write(void* cookie, const char* data, std::size_t size) {
        auto& file = *static_cast<WrittenBack*>(cookie);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t wrote = ::write(file.fd, data + done, size - done);
            if (wrote < 0 && errno == EINTR) {
                continue;
            }
            if (wrote <= 0) {
                return -1; // errno says why; the stream reports the failure
            }
            done += static_cast<std::size_t>(wrote);
        }
        file.written += static_cast<off_t>(done);
        if (file.written - file.started >= Step) {
            // A hint: refused (a file system without it) or not, the final sync makes it durable.
            sync_file_range(file.fd, file.started, file.written - file.started,
                            SYNC_FILE_RANGE_WRITE);
            file.started = file.written;
        }
        return static_cast<ssize_t>(done);
    }

    static int Close(void* cookie) { return ::close(static_cast<WrittenBack*>(cookie)->fd); }
};

// The pattern of the temporary file beside a target named `name` in `folder`: ".NAME.XXXXXX",
// hidden, NAME cut short (at a character's start) where the whole would pass the longest name
// the folder's file system takes, so that every name it takes can be written. mkstemp makes it
// unique in the folder.
std::string TemporaryName(const std::filesystem::path& folder, const std::string& name) {
    constexpr std::size_t Added = sizeof "..XXXXXX" - 1;
    const long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
    const auto limit = static_cast<std::size_t>(longest > 0 ? longest : NAME_MAX);
    std::size_t kept = std::min(name.size(), limit > Added ? limit - Added : 0);
    while (kept > 0 && kept < name.size() &&
           (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) {
        --kept;
    }
    return (folder / ("." + name.substr(0, kept) + ".XXXXXX")).string();
}

} // namespace

struct OutputFile::State {
    std::filesystem::path target;
    std::string name; // as errors give it
    bool toStandardOutput = false;
    std::FILE* file = nullptr;
    // A file: the temporary one and its signal slot.
    std::string temporary;
    int fd = -1;
    WrittenBack writtenBack;
    int slot = -1;
    // Standard output: the memory stream's block.
    char* memory = nullptr;
    std::size_t memorySize = 0;
    bool committed = false;
};

OutputFile::OutputFile(const std::filesystem::path& target) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.target = target;
    if (target == StandardStream) {
        s.name = "standard output";
        s.toStandardOutput = true;
        s.file = open_memstream(&s.memory, &s.memorySize);
        if (s.file == nullptr) {
            Fail(s.name, "cannot gather the output: " + Reason());
        }
        return;
    }
    s.name = target.string();
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    s.temporary = TemporaryName(folder, target.filename().string());
    s.fd = mkstemp(s.temporary.data());
    if (s.fd < 0) {
        Fail(s.name, "cannot create the file: " + Reason());
    }
    s.slot = ClaimSlot(s.temporary);
    s.writtenBack.fd = s.fd;
    s.file = fopencookie(&s.writtenBack, "wb",
                         {nullptr, &WrittenBack::Write, nullptr, &WrittenBack::Close});
    if (s.file == nullptr) {
        const std::string reason = Reason();
        close(s.fd);
        unlink(s.temporary.c_str());
        ReleaseSlot(s.slot);
        Fail(s.name, "cannot create the file: " + reason);
    }
}

OutputFile::~OutputFile() {
    State& s = *state_;
    if (s.file != nullptr) {
        std::fclose(s.file);
    }
    if (!s.toStandardOutput && !s.committed) {
        unlink(s.temporary.c_str());
    }
    ReleaseSlot(s.slot);
    std::free(s.memory);
}

const std::filesystem::path& OutputFile::Target() const {
    return state_->target;
}

std::FILE* OutputFile::File() {
    return state_->file;
}

void OutputFile::Commit() {
    State& s = *state_;
    if (s.toStandardOutput) {
        const int closed = std::fclose(s.file);
        s.file = nullptr;
        if (closed != 0) {
            Fail(s.name, "cannot gather the output: " + Reason());
        }
        if (std::fwrite(s.memory, 1, s.memorySize, stdout) != s.memorySize ||
            std::fflush(stdout) != 0) {
            Fail(s.name, "cannot write: " + Reason());
        }
        s.committed = true;
        return;
    }
    if (std::fflush(s.file) != 0 || fchmod(s.fd, defaultFileMode) != 0 || fsync(s.fd) != 0) {
        Fail(s.name, "cannot write the file: " + Reason());
    }
    const int closed = std::fclose(s.file);
    s.file = nullptr;
    if (closed != 0) {
        Fail(s.name, "cannot write the file: " + Reason());
    }
    if (std::rename(s.temporary.c_str(), s.target.c_str()) != 0) {
        Fail(s.name, "cannot replace the file: " + Reason());
    }
    s.committed = true;
}

void PrepareOutputSignals() {
    for (const int signal : EndingSignals()) {
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) != 0) {
            continue;
        }
        // A signal the caller ignores (a job started in the background) stays ignored, and a
        // fault another has taken (a sanitizer reporting it) stays theirs.
        const bool taken = (before.sa_flags & SA_SIGINFO) != 0 || before.sa_handler != SIG_DFL;
        if (before.sa_handler == SIG_IGN || (IsFault(signal) && taken)) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = RemovePendingAndDie;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);
    // Past the file size limit, the write fails with its reason instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace tintavo::cli
