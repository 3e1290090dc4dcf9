// An output appears whole or not at all: whatever its name's length, and whatever signal ends
// the process while it is being written.
#include "OutputFile.h"

#include "common/TestSandbox.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace tintavo::cli {
namespace {

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

void Write(const fs::path& target, const std::string& text) {
    OutputFile file(target);
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file.File()), text.size());
    file.Commit();
}

TEST(OutputFile, EveryNameTheFolderTakesIsWritten) {
    const test::TestSandbox sandbox;
    const long longest = pathconf(sandbox.root().c_str(), _PC_NAME_MAX);
    ASSERT_GT(longest, 16);
    const auto limit = static_cast<std::size_t>(longest);
    // The longest names (the temporary name once passed them), one whose temporary name is cut
    // where a character would be split, and a short one.
    const std::string accent = std::string(limit - 9, 'a') + "\xC3\xA9" + "bbb.png";
    for (const std::string& name :
         {std::string(limit - 4, 'x') + ".png", std::string(limit - 12, 'y') + ".png", accent,
          std::string("r.png")}) {
        SCOPED_TRACE(name.size());
        const fs::path target = sandbox.root() / "out" / name;
        fs::create_directories(target.parent_path());
        Write(target, "whole");
        EXPECT_EQ(test::readFile(target), "whole");
        EXPECT_EQ(Names(target.parent_path()), std::vector<std::string>{name});
        fs::remove_all(target.parent_path());
    }
}

TEST(OutputFile, ASignalThatEndsTheProcessLeavesNoTemporaryFile) {
    const test::TestSandbox sandbox;
    std::vector<int> ending{SIGHUP,    SIGINT,    SIGTERM, SIGQUIT, SIGUSR1,  SIGUSR2,
                            SIGALRM,   SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL,  SIGPWR,
                            SIGSTKFLT, SIGSYS,    SIGTRAP, SIGABRT, SIGRTMIN, SIGRTMAX};
    for (const int signal : ending) {
        SCOPED_TRACE(signal);
        const fs::path folder = sandbox.root() / ("s" + std::to_string(signal));
        fs::create_directories(folder);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A core dump would be a file left behind too.
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            PrepareOutputSignals();
            OutputFile file(folder / "r.png");
            std::fputs("half a picture", file.File());
            std::raise(signal);
            _exit(0); // lived through it: the test fails below
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_TRUE(fs::is_empty(folder)) << Names(folder).front();
    }
    // Past the file size limit the write fails (EFBIG) instead of ending the process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        PrepareOutputSignals();
        const rlimit small{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &small);
        OutputFile file(sandbox.root() / "large.png");
        const std::string text(1 << 16, 'x');
        const bool failed = std::fwrite(text.data(), 1, text.size(), file.File()) != text.size();
        _exit(failed && errno == EFBIG ? 3 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
}

} // namespace
} // namespace tintavo::cli
