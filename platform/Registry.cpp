#include "platform/Registry.h"

#include "platform/PosixIo.h"
#include "platform/ProductIdentity.h"
#include "platform/SpecialFolders.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace tintavo::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCompanyFolder = CompanyName;
constexpr const char* kHiveName = "registry.reg";
constexpr const char* kLockName = "registry.lock";
// A hive is a small text; anything larger is not taken for one.
constexpr off_t kMaxHiveSize = 64 * 1024 * 1024;
// How often the lock is tried again when another process removed the lock file meanwhile.
constexpr int kLockAttempts = 1000;
// How long a change waits while the lock does not move: a copy that hangs while holding it,
// or a file system that never answers, must not hang this one, window included. The change
// then fails as a write would. A lock that keeps changing hands is waited for as long as it
// takes, however many copies queue for it.
constexpr std::chrono::milliseconds kDefaultLockWait{5000};
std::atomic<std::chrono::milliseconds::rep> lockWaitMs{kDefaultLockWait.count()};

std::string ConfigHome() {
    return XdgBaseFolder("XDG_CONFIG_HOME", ".config");
}

// A file descriptor that closes itself.

enum class ReadResult { Ok, Missing, Failed };

// Anything but a regular file in the hive's place fails, checked as it is opened.
ReadResult ReadHiveFile(const std::string& path, std::string& content) {
    FileContent read = ReadWholeFile(path, static_cast<std::size_t>(kMaxHiveSize));
    content = read.status == ReadStatus::Ok ? std::move(read.bytes) : std::string();
    switch (read.status) {
    case ReadStatus::Ok:
        return ReadResult::Ok;
    case ReadStatus::Missing:
        return ReadResult::Missing;
    default:
        return ReadResult::Failed;
    }
}

// Writes the text to a fresh file beside the target and puts it in the target's place; a new
// hive is readable by its owner only.
bool ReplaceFile(const std::string& target, const std::string& text) {
    return ReplaceThroughTemp(target, std::string(".") + kHiveName + ".", text, 0600) ==
           ReplaceResult::Replaced;
}

// Moves an unreadable hive aside for whoever wants to look at it: to registry.reg.bad, or,
// when an earlier one is kept there, to the first free registry.reg.bad.N, so that no kept
// copy is ever replaced.
bool MoveAside(const std::string& hivePath) {
    constexpr int kMaxKeptCopies = 100;
    for (int n = 1; n <= kMaxKeptCopies; ++n) {
        const std::string kept = hivePath + ".bad" + (n == 1 ? "" : "." + std::to_string(n));
        if (::renameat2(AT_FDCWD, hivePath.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) ==
            0) {
            return true;
        }
        // A file system without the no-replace rename: a new name never replaces one either.
        if ((errno == EINVAL || errno == ENOSYS) && ::link(hivePath.c_str(), kept.c_str()) == 0) {
            return ::unlink(hivePath.c_str()) == 0;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

// ---- The lock file ---------------------------------------------------------------------------
//
// Every copy of every program of the maker takes the hive's lock with flock on registry.lock,
// and an older copy does nothing more. A newer copy also keeps two lines in that file, each
// rewritten in place at its own offset, so that the two never overwrite each other:
//  - the turn line, "turn <20 digits>": how often the lock has been taken, counted by each
//    holder right after taking it, so that a waiter tells a lock that changes hands from one
//    that is stuck;
//  - the heir line, "heir <id> <since> <beat> <check>" in hexadecimal: the waiter that has
//    waited longest, which the others let take the lock first for as long as it keeps
//    beating (its last try, on the system-wide monotonic clock, is recent). flock lets go to
//    whoever asks first, which is as a rule the copy that has just let go and writes again:
//    without an heir one copy can wait for as long as the others keep writing.
// Waiters write the heir line without holding the lock, so a line may be read half-written:
// the check field tells a whole line from such a one, which counts as no heir.
constexpr off_t kTurnAt = 0;
constexpr std::size_t kTurnSize = 26; // "turn " + 20 digits + '\n'
constexpr off_t kHeirAt = 32;
constexpr std::size_t kHeirSize = 73; // "heir " + four fields of 16 hex digits + 3 blanks + '\n'
constexpr std::uint64_t kHeirCheck = 0x7e1b5a3c9d24f681ULL;
// How often an heir says it still waits, and how long its line is believed without a new beat:
// an heir that stopped or went away holds the others back this long at most.
constexpr std::int64_t kHeirBeatNs = 2'000'000;
constexpr std::int64_t kHeirStaleNs = 50'000'000;
// How often the heir tries the lock, and how often the others look whether their turn came.
constexpr std::chrono::microseconds kHeirPause{200};
constexpr std::chrono::microseconds kStandAsidePause{1000};
// How often a waiter looks whether the lock has moved.
constexpr std::int64_t kProgressLookNs = 10'000'000;

// The monotonic clock is the same in every process, so beats compare across them.
std::int64_t MonotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// This thread's name in the heir line: the process id, for whoever looks at the file, with a
// random part, so that processes of another pid namespace are not taken for this one. A forked
// child draws its own.
std::uint64_t WaiterId() {
    thread_local pid_t owner = 0;
    thread_local std::uint64_t id = 0;
    if (owner != ::getpid()) {
        owner = ::getpid();
        std::random_device random;
        id = (static_cast<std::uint64_t>(owner) << 32) | random();
    }
    return id;
}

struct Heir {
    std::uint64_t id = 0; // 0: nobody
    std::int64_t since = 0;
    std::int64_t beat = 0;
};

bool ReadHex(const char* at, std::uint64_t& value) {
    const auto [end, error] = std::from_chars(at, at + 16, value, 16);
    return error == std::errc() && end == at + 16;
}

std::optional<Heir> ReadHeir(int fd) {
    std::array<char, kHeirSize> line{};
    if (::pread(fd, line.data(), line.size(), kHeirAt) != static_cast<ssize_t>(line.size()) ||
        std::string_view(line.data(), 5) != "heir " || line.back() != '\n') {
        return std::nullopt;
    }
    std::array<std::uint64_t, 4> fields{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!ReadHex(line.data() + 5 + 17 * i, fields[i])) {
            return std::nullopt;
        }
    }
    if (fields[0] == 0 || (fields[0] ^ fields[1] ^ fields[2] ^ kHeirCheck) != fields[3]) {
        return std::nullopt;
    }
    return Heir{fields[0], static_cast<std::int64_t>(fields[1]),
                static_cast<std::int64_t>(fields[2])};
}

void WriteHeir(int fd, const Heir& heir) {
    const auto since = static_cast<std::uint64_t>(heir.since);
    const auto beat = static_cast<std::uint64_t>(heir.beat);
    std::array<char, kHeirSize + 1> line{};
    std::snprintf(line.data(), line.size(), "heir %016llx %016llx %016llx %016llx\n",
                  static_cast<unsigned long long>(heir.id), static_cast<unsigned long long>(since),
                  static_cast<unsigned long long>(beat),
                  static_cast<unsigned long long>(heir.id ^ since ^ beat ^ kHeirCheck));
    // Only a hint to the other waiters: a line that cannot be written leaves them as they were.
    (void)!::pwrite(fd, line.data(), kHeirSize, kHeirAt);
}

std::uint64_t ReadTurn(int fd) {
    std::array<char, kTurnSize> line{};
    std::uint64_t turn = 0;
    if (::pread(fd, line.data(), line.size(), kTurnAt) != static_cast<ssize_t>(line.size()) ||
        std::string_view(line.data(), 5) != "turn " || line.back() != '\n' ||
        std::from_chars(line.data() + 5, line.data() + line.size() - 1, turn).ptr !=
            line.data() + line.size() - 1) {
        return 0;
    }
    return turn;
}

// Run by the holder only, so that no two copies count at once.
void CountTurn(int fd) {
    std::array<char, kTurnSize + 1> line{};
    std::snprintf(line.data(), line.size(), "turn %020llu\n",
                  static_cast<unsigned long long>(ReadTurn(fd) + 1));
    (void)!::pwrite(fd, line.data(), kTurnSize, kTurnAt);
}

// What a waiter watches to tell a lock that changes hands from one that is stuck: the turn
// count, the hive's identity, size and modification time (which a write of any copy changes,
// an older copy's too) and the lock file's identity (which a copy that leaves the hive empty
// removes).
struct LockProgress {
    std::uint64_t turn = 0;
    dev_t hiveDevice = 0;
    ino_t hiveInode = 0;
    off_t hiveSize = -1;
    std::int64_t hiveModifiedNs = -1;
    dev_t lockDevice = 0;
    ino_t lockInode = 0;

    bool operator==(const LockProgress&) const = default;
};

LockProgress LookAtProgress(int fd, const std::string& lockPath, const std::string& hivePath) {
    LockProgress progress;
    progress.turn = ReadTurn(fd);
    struct stat info {};
    if (::stat(hivePath.c_str(), &info) == 0) {
        progress.hiveDevice = info.st_dev;
        progress.hiveInode = info.st_ino;
        progress.hiveSize = info.st_size;
        progress.hiveModifiedNs =
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    }
    if (::stat(lockPath.c_str(), &info) == 0) {
        progress.lockDevice = info.st_dev;
        progress.lockInode = info.st_ino;
    }
    return progress;
}

// The lock as it stood when a wait last ran out. While it has not moved since, changes fail
// at once instead of waiting again: a window writing several values stalls once.
std::mutex stuckMutex;
std::optional<LockProgress> stuckLock;

std::optional<LockProgress> StuckLock() {
    const std::lock_guard hold(stuckMutex);
    return stuckLock;
}

void SetStuckLock(std::optional<LockProgress> progress) {
    const std::lock_guard hold(stuckMutex);
    stuckLock = progress;
}

// Holds the exclusive lock on the hive's lock file. Lock files may be removed by the process
// that leaves the hive empty, so after locking, the file is checked to still be the one at
// the path; otherwise the lock is taken again on the new file.
class HiveLock {
public:
    HiveLock(const std::string& folder, const std::string& hivePath)
        : lockPath_(folder + "/" + kLockName), hivePath_(hivePath) {
        for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
            CreatePrivateFolders(folder);
            Fd fd(::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
            if (fd.Get() < 0) {
                if (errno == ENOENT) {
                    continue; // the folder went away between the two calls
                }
                return;
            }
            if (!Take(fd.Get())) {
                return;
            }
            struct stat held {};
            struct stat atPath {};
            if (::fstat(fd.Get(), &held) == 0 && ::stat(lockPath_.c_str(), &atPath) == 0 &&
                held.st_dev == atPath.st_dev && held.st_ino == atPath.st_ino) {
                CountTurn(fd.Get());
                fd_.Reset(fd.Release());
                return;
            }
        }
    }
    bool Held() const { return fd_.Get() >= 0; }
    // Removes the lock file while still holding it, so that no one else locks it again.
    void RemoveLockFile() { ::unlink(lockPath_.c_str()); }

private:
    // Waits for the lock, in turn with the other waiters, until it is had, or until it has
    // not moved for the whole bound.
    bool Take(int fd) {
        if (const std::optional<LockProgress> stuck = StuckLock()) {
            // An earlier wait ran out: one try, and a second wait only when the lock has moved.
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                SetStuckLock(std::nullopt);
                return true;
            }
            if (LookAtProgress(fd, lockPath_, hivePath_) == *stuck) {
                return false;
            }
            SetStuckLock(std::nullopt);
        }
        const std::int64_t bound = lockWaitMs.load() * 1'000'000;
        std::int64_t nextBeat = 0;
        while (true) {
            const std::int64_t now = MonotonicNs();
            const std::optional<Heir> heir = ReadHeir(fd);
            const bool fresh = heir && now - heir->beat < kHeirStaleNs;
            const bool mine = heir && heir->id == me_;
            const bool standAside =
                fresh && !mine &&
                (heir->since < since_ || (heir->since == since_ && heir->id < me_));
            if (!standAside) {
                if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                    if (mine) {
                        WriteHeir(fd, Heir{});
                    }
                    return true;
                }
                if (errno != EWOULDBLOCK && errno != EINTR) {
                    return false;
                }
                if (!mine || !fresh || now >= nextBeat) {
                    WriteHeir(fd, Heir{me_, since_, now});
                    nextBeat = now + kHeirBeatNs;
                }
            }
            if (now >= nextLook_) {
                nextLook_ = now + kProgressLookNs;
                const LockProgress progress = LookAtProgress(fd, lockPath_, hivePath_);
                if (!seen_ || progress != *seen_) {
                    seen_ = progress;
                    lastMove_ = now;
                } else if (now - lastMove_ >= bound) {
                    const std::optional<Heir> last = ReadHeir(fd);
                    if (last && last->id == me_) {
                        WriteHeir(fd, Heir{});
                    }
                    SetStuckLock(progress);
                    return false;
                }
            }
            std::this_thread::sleep_for(standAside ? kStandAsidePause : kHeirPause);
        }
    }

    std::string lockPath_;
    std::string hivePath_;
    const std::uint64_t me_ = WaiterId();
    const std::int64_t since_ = MonotonicNs();
    std::optional<LockProgress> seen_;
    std::int64_t lastMove_ = 0;
    std::int64_t nextLook_ = 0;
    Fd fd_;
};

RegHive ParseOrEmpty(const std::string& text, RegRoot root) {
    auto hive = RegHive::Parse(text, RegRootName(root), RegParse::KeepUnreadLines);
    return hive ? std::move(*hive) : RegHive();
}

} // namespace

const char* RegRootName(RegRoot root) {
    return root == RegRoot::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

std::string UserHivePath() {
    const std::string home = ConfigHome();
    return home.empty() ? std::string() : home + "/" + kCompanyFolder + "/" + kHiveName;
}

std::string MachineHivePath() {
    for (const std::string& dir : XdgFolderList("XDG_CONFIG_DIRS", "/etc/xdg")) {
        const std::string path = dir + "/" + kCompanyFolder + "/" + kHiveName;
        std::error_code ec;
        if (fs::is_regular_file(path, ec)) {
            return path;
        }
    }
    return {};
}

RegHive ReadHive(RegRoot root) {
    const std::string path = root == RegRoot::CurrentUser ? UserHivePath() : MachineHivePath();
    std::string text;
    if (path.empty() || ReadHiveFile(path, text) != ReadResult::Ok) {
        return RegHive();
    }
    return ParseOrEmpty(text, root);
}

bool RegKeyExists(RegRoot root, const std::string& path) {
    return ReadHive(root).KeyExists(path);
}

std::optional<std::vector<RegValue>> RegReadValues(RegRoot root, const std::string& path) {
    const RegHive hive = ReadHive(root);
    const RegKey* key = hive.FindKey(path);
    if (key == nullptr) {
        return std::nullopt;
    }
    return key->values;
}

std::optional<RegValue> RegReadValue(RegRoot root, const std::string& path,
                                     const std::string& name) {
    const auto values = RegReadValues(root, path);
    if (!values) {
        return std::nullopt;
    }
    for (const auto& value : *values) {
        if (RegNamesEqual(value.name, name)) {
            return value;
        }
    }
    return std::nullopt;
}

std::vector<std::string> RegSubkeyNames(RegRoot root, const std::string& path) {
    return ReadHive(root).SubkeyNames(path);
}

void SetHiveLockWaitForTests(std::chrono::milliseconds wait) {
    lockWaitMs.store(wait.count());
    SetStuckLock(std::nullopt);
}

bool RegUpdateUserHive(const std::function<bool(RegHive&)>& change) {
    const std::string hivePath = UserHivePath();
    if (hivePath.empty()) {
        return false;
    }
    const std::string folder = hivePath.substr(0, hivePath.rfind('/'));
    HiveLock lock(folder, hivePath);
    if (!lock.Held()) {
        return false;
    }
    std::string text;
    const ReadResult read = ReadHiveFile(hivePath, text);
    bool present = read == ReadResult::Ok;
    RegHive hive;
    if (read == ReadResult::Ok) {
        // Damaged lines are kept as they stand; only a file that is no hive at all is moved
        // aside, and a fresh hive started.
        auto parsed =
            RegHive::Parse(text, RegRootName(RegRoot::CurrentUser), RegParse::KeepUnreadLines);
        if (parsed) {
            hive = std::move(*parsed);
        } else {
            if (!MoveAside(hivePath)) {
                return false;
            }
            present = false;
        }
    } else if (read == ReadResult::Failed) {
        struct stat info {};
        if (::stat(hivePath.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_size > kMaxHiveSize && MoveAside(hivePath)) {
            present = false;
        } else {
            return false;
        }
    }
    const bool changed = change(hive);
    if (hive.IsEmpty()) {
        if (present && ::unlink(hivePath.c_str()) != 0) {
            return false;
        }
        lock.RemoveLockFile();
        ::rmdir(folder.c_str());
        return true;
    }
    if (!changed && present) {
        return true;
    }
    return ReplaceFile(hivePath, hive.Serialize(RegRootName(RegRoot::CurrentUser)));
}

bool RegCreateKey(const std::string& path) {
    return RegUpdateUserHive([&](RegHive& hive) { return hive.CreateKey(path); });
}

bool RegSetValue(const std::string& path, const RegValue& value) {
    bool done = false;
    const bool written = RegUpdateUserHive([&](RegHive& hive) {
        done = hive.SetValue(path, value);
        return done;
    });
    return written && done;
}

bool RegDeleteValue(const std::string& path, const std::string& name) {
    bool done = false;
    const bool written = RegUpdateUserHive([&](RegHive& hive) {
        done = hive.DeleteValue(path, name);
        return done;
    });
    return written && done;
}

bool RegDeleteKeyTree(const std::string& path) {
    bool done = false;
    const bool written = RegUpdateUserHive([&](RegHive& hive) {
        done = hive.DeleteKeyTree(path);
        return done;
    });
    return written && done;
}

bool RegDeleteKeyIfEmpty(const std::string& path) {
    bool done = false;
    const bool written = RegUpdateUserHive([&](RegHive& hive) {
        const RegKey* key = hive.FindKey(path);
        if (key == nullptr || !key->values.empty() || !hive.SubkeyNames(path).empty()) {
            return false;
        }
        done = hive.DeleteKeyTree(path);
        return done;
    });
    return written && done;
}

} // namespace tintavo::platform
