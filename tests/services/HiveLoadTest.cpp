#include <gtest/gtest.h>

#include "common/TestSandbox.h"
#include "platform/Registry.h"
#include "platform/RegistryHive.h"
#include "services/U_TovikUtils.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace tintavo;
using platform::RegRoot;

namespace {

constexpr int kProcesses = 8;
// Every write re-reads and rewrites the whole hive, so the work grows with the square of the
// writes; the sanitizer build does fewer of them. TINTAVO_HIVE_LOAD_WRITES sets another number
// (2000 is a busy desktop's load, and takes minutes).
#if defined(__SANITIZE_ADDRESS__)
constexpr int kDefaultWrites = 40;
#else
constexpr int kDefaultWrites = 150;
#endif
// The program's own bound on a lock that does not move: a queue of eight writers keeps some
// of them waiting longer than this, which must not refuse their writes. (A shorter one would
// also count a single write held up by a busy disk as a stuck lock.)
constexpr std::chrono::milliseconds kStuckBound{5000};

int Writes() {
    const char* text = std::getenv("TINTAVO_HIVE_LOAD_WRITES");
    const int writes = text != nullptr ? std::atoi(text) : 0;
    return writes > 0 ? writes : kDefaultWrites;
}

std::string Product(int process) {
    return "Program" + std::to_string(process);
}

std::string ValueText(int process, int i) {
    return Product(process) + "/" + std::to_string(i);
}

// Value i is deleted again two writes later when i is a multiple of three.
bool Deleted(int i, int writes) {
    return i % 3 == 0 && i + 2 < writes;
}

// One program of the maker: records its path, then writes its settings one by one and deletes
// every third again. Exits with the number of changes refused.
[[noreturn]] void RunWriter(int process, int writes, int startPipe) {
    char go = 0;
    if (read(startPipe, &go, 1) != 1) {
        _exit(255);
    }
    int refused = 0;
    try {
        platform::SetHiveLockWaitForTests(kStuckBound);
        const std::string product = Product(process);
        RecordProgramPath(product, "/opt/" + product);
        const std::string key = ProductKeyPath(product);
        refused += platform::RegCreateKey(key) ? 0 : 1;
        for (int i = 0; i < writes; ++i) {
            refused +=
                KeepProductString(product, "v" + std::to_string(i), ValueText(process, i)) ? 0 : 1;
            if (i % 3 == 2) {
                refused += platform::RegDeleteValue(key, "v" + std::to_string(i - 2)) ? 0 : 1;
            }
        }
    } catch (...) {
        _exit(254);
    }
    _exit(std::min(refused, 250));
}

} // namespace

// Eight programs write and delete values in the shared per-user hive at the same time: the
// lock and the re-read under it lose none of them, and a writer that waits long in the queue
// is not refused, since the lock keeps moving.
TEST(HiveLoad, EightProcessesWritingAndDeletingAtOnceLoseNothing) {
    tintavo::test::TestSandbox sandbox;
    const int writes = Writes();
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    std::vector<pid_t> children;
    for (int process = 0; process < kProcesses; ++process) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(pipeFds[1]);
            RunWriter(process, writes, pipeFds[0]);
        }
        children.push_back(pid);
    }
    close(pipeFds[0]);
    const std::string go(kProcesses, 'g'); // all start together
    ASSERT_EQ(write(pipeFds[1], go.data(), go.size()), static_cast<ssize_t>(go.size()));
    close(pipeFds[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "changes refused (254: an exception)";
    }

    const auto parsed = platform::RegHive::Parse(tintavo::test::readFile(platform::UserHivePath()),
                                                 "HKEY_CURRENT_USER", platform::RegParse::Strict);
    ASSERT_TRUE(parsed) << "the hive is whole";
    const platform::RegKey* company = parsed->FindKey(CompanyKeyPath());
    ASSERT_NE(company, nullptr);
    EXPECT_EQ(company->values.size(), static_cast<std::size_t>(kProcesses));
    for (int process = 0; process < kProcesses; ++process) {
        const std::string product = Product(process);
        EXPECT_EQ(platform::RegReadValue(RegRoot::CurrentUser, CompanyKeyPath(), product)->data,
                  "/opt/" + product);
        const platform::RegKey* key = parsed->FindKey(ProductKeyPath(product));
        ASSERT_NE(key, nullptr) << product;
        std::vector<platform::RegValue> expected;
        for (int i = 0; i < writes; ++i) {
            if (!Deleted(i, writes)) {
                expected.push_back(
                    platform::RegValue::String("v" + std::to_string(i), ValueText(process, i)));
            }
        }
        EXPECT_EQ(key->values, expected) << product;
    }
}
