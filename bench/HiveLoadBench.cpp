// The shared per-user hive under a busy desktop's load: several programs of the maker write
// values (and delete every third again) through the registry layer at once. Prints the wall
// time of the whole load, the changes refused and lost, and the longest wait of one change.
//
//     tintavo-hive-bench [PROCESSES [WRITES]]      (default 8 processes x 2000 writes)
//
// The hive lives in a fresh temporary folder (XDG_CONFIG_HOME), removed at the end.

#include "platform/Registry.h"
#include "platform/RegistryHive.h"
#include "services/U_TovikUtils.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace tintavo;
namespace fs = std::filesystem;

namespace {

// Sent whole as raw bytes through the report pipe and read back into the same struct by the
// parent, so it must stay a plain struct of fixed size.
struct Report {
    long long refused = 0;
    // Longest single change in microseconds, over writes and deletes alike.
    long long longestUs = 0;
};

std::string Product(int process) {
    return "Program" + std::to_string(process);
}

// Unique per process and index, such as "Program3/7", so the check in main can tell a stale or
// foreign value from the one written.
std::string ValueText(int process, int i) {
    return Product(process) + "/" + std::to_string(i);
}

// Runs in a forked child and leaves through _exit, never returning to main's loop; exit code 2
// means no start byte arrived, 3 means the report could not be sent.
[[noreturn]] void RunWriter(int process, int writes, int startPipe, int reportPipe) {
    char go = 0;
    // Each child takes one byte of the parent's start string, so all begin together; a read of 0
    // means the parent closed the pipe without starting.
    if (read(startPipe, &go, 1) != 1) {
        _exit(2);
    }
    Report report;
    const auto timed = [&report](bool done, std::chrono::steady_clock::time_point start) {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        report.longestUs = std::max<long long>(report.longestUs, us);
        report.refused += done ? 0 : 1;
    };
    const std::string product = Product(process);
    const std::string key = ProductKeyPath(product);
    (void)platform::RegCreateKey(key);
    for (int i = 0; i < writes; ++i) {
        auto start = std::chrono::steady_clock::now();
        timed(KeepProductString(product, "v" + std::to_string(i), ValueText(process, i)), start);
        // Deletes happen at i = 2, 5, 8 and so on, each removing the value written two steps
        // earlier: at i = 2 it deletes v0.
        if (i % 3 == 2) {
            start = std::chrono::steady_clock::now();
            timed(platform::RegDeleteValue(key, "v" + std::to_string(i - 2)), start);
        }
    }
    // A 16-byte Report is below PIPE_BUF, so each child's write is atomic and reports from
    // different children don't interleave.
    const bool sent = write(reportPipe, &report, sizeof report) == sizeof report;
    _exit(sent ? 0 : 3);
}

} // namespace

int main(int argc, char** argv) {
    // A non-numeric or negative argument gives 1 through std::max rather than an error.
    const int processes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    const int writes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
    // mkdtemp rewrites the trailing XXXXXX in place, which is why the path is held in a mutable
    // string.
    std::string folder = (fs::temp_directory_path() / "tintavo-hive-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    // Set before forking, so every child and UserHivePath after them use the hive in this folder.
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);

    int startFds[2];
    int reportFds[2];
    if (pipe(startFds) != 0 || pipe(reportFds) != 0) {
        std::perror("pipe");
        return 1;
    }
    std::vector<pid_t> children;
    for (int process = 0; process < processes; ++process) {
        const pid_t pid = fork();
        if (pid < 0) {
            std::perror("fork");
            return 1;
        }
        if (pid == 0) {
            close(startFds[1]);
            close(reportFds[0]);
            RunWriter(process, writes, startFds[0], reportFds[1]);
        }
        children.push_back(pid);
    }
    // Without closing its own write end of the report pipe, the read loop below would never see
    // end of file.
    close(startFds[0]);
    close(reportFds[1]);
    const auto start = std::chrono::steady_clock::now();
    const std::string go(static_cast<std::size_t>(processes), 'g');
    if (write(startFds[1], go.data(), go.size()) != static_cast<ssize_t>(go.size())) {
        std::perror("write");
        return 1;
    }
    Report total;
    Report one;
    int reported = 0;
    // Reads until every child's write end is closed; a child that fails sends nothing and only
    // lowers reported.
    while (read(reportFds[0], &one, sizeof one) == sizeof one) {
        total.refused += one.refused;
        total.longestUs = std::max(total.longestUs, one.longestUs);
        ++reported;
    }
    for (const pid_t pid : children) {
        waitpid(pid, nullptr, 0);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    long long lost = 0;
    const auto hive = platform::RegHive::Parse(
        [&] {
            std::string text;
            if (std::FILE* file = std::fopen(platform::UserHivePath().c_str(), "rb")) {
                char buffer[65536];
                std::size_t n = 0;
                while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
                    text.append(buffer, n);
                }
                std::fclose(file);
            }
            return text;
        }(),
        "HKEY_CURRENT_USER", platform::RegParse::Strict);
    // Stops at once if the hive didn't parse, leaving lost at 0.
    for (int process = 0; process < processes && hive; ++process) {
        const platform::RegKey* key = hive->FindKey(ProductKeyPath(Product(process)));
        for (int i = 0; i < writes; ++i) {
            // Value i ends deleted only when i % 3 == 0 and its delete at i + 2 was reached: with
            // 5 writes, v0 is deleted at i = 2 but v3 stays, since i = 5 never runs.
            const bool kept = !(i % 3 == 0 && i + 2 < writes);
            const std::string name = "v" + std::to_string(i);
            const bool found =
                key != nullptr &&
                std::any_of(key->values.begin(), key->values.end(), [&](const auto& v) {
                    return v.name == name && v.data == ValueText(process, i);
                });
            // Counts a kept value that is missing or changed and a deleted value still present
            // alike.
            lost += found == kept ? 0 : 1;
        }
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);

    // Deletes at i % 3 == 2 number writes / 3: 2000 writes give 666 deletes, so 2666 changes per
    // process.
    const long long changes = static_cast<long long>(processes) * (writes + writes / 3);
    std::printf("%d processes x %d writes (%lld changes): %.1f s, %lld refused, "
                "%lld values not as written (refused ones included), "
                "hive %s, longest change %.3f s, %d of %d processes reported\n",
                processes, writes, changes, seconds, total.refused, lost,
                hive ? "parses" : "DOES NOT PARSE", static_cast<double>(total.longestUs) / 1e6,
                reported, processes);
    // Exits 0 only when nothing was refused or lost, the hive parsed and every process reported.
    return total.refused == 0 && lost == 0 && hive && reported == processes ? 0 : 1;
}
