/*
 * Runs the build's CMake install step into a sandboxed prefix and checks that the programs,
 * desktop entry, icons, metadata, manual page, documentation and translation all land under it. It
 * then checks IsInstalled against that desktop entry. IsInstalled gives true only when both hold:
 * the running program's path, set by ScopedProgramPathOverride, is the installed binary, and
 * XDG_DATA_DIRS lists the prefix's share directory.
 */
#include <gtest/gtest.h>

#include "common/TestConfig.h"
#include "common/TestSandbox.h"
#include "platform/ProgramPath.h"
#include "services/U_TovikUtils.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

// Installs the build into a temporary prefix and checks that the installed-programs list
// finds the program there by its desktop entry, and only there.
TEST(Install, InstalledTestFindsTheInstalledDesktopEntry) {
    tintavo::test::TestSandbox sandbox;
    const fs::path prefix = sandbox.root() / "prefix";
    // Every path is quoted so a sandbox root with spaces still works, and all output goes to
    // install.log, which is printed only when the install fails.
    const std::string command = std::string("\"") + TINTAVO_CMAKE_COMMAND + "\" --install \"" +
                                TINTAVO_BINARY_DIR + "\" --prefix \"" + prefix.string() + "\" >\"" +
                                (sandbox.root() / "install.log").string() + "\" 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0)
        << tintavo::test::readFile(sandbox.root() / "install.log");
    EXPECT_TRUE(fs::exists(prefix / "bin/tintavo"));
    EXPECT_TRUE(fs::exists(prefix / "bin/tintavo-cli"));
    const fs::path entry = prefix / "share/applications/orvane-tintavo.desktop";
    ASSERT_TRUE(fs::exists(entry));
    const std::string text = tintavo::test::readFile(entry);
    EXPECT_NE(text.find("\nName=Orvane Tintavo\n"), std::string::npos) << text;
    // TryExec must hold the absolute path of the installed binary, so the entry names this prefix
    // and not the build tree.
    EXPECT_NE(text.find("\nTryExec=" + (prefix / "bin/tintavo").string() + "\n"), std::string::npos)
        << text;
    EXPECT_TRUE(fs::exists(prefix / "share/icons/hicolor/scalable/apps/orvane-tintavo.svg"));
    EXPECT_TRUE(fs::exists(prefix / "share/icons/hicolor/256x256/apps/orvane-tintavo.png"));
    EXPECT_TRUE(fs::exists(prefix / "share/metainfo/example.orvane.Tintavo.metainfo.xml"));
    EXPECT_TRUE(fs::exists(prefix / "share/man/man1/tintavo.1.gz"));
    EXPECT_TRUE(fs::exists(prefix / "share/doc/tintavo/copyright"));
    EXPECT_TRUE(fs::exists(prefix / "share/doc/tintavo/changelog.gz"));
    EXPECT_TRUE(fs::exists(prefix / "share/tintavo/translations/tintavo_fr.qm"));

    // Run as the installed program file.
    tintavo::platform::ScopedProgramPathOverride installed((prefix / "bin/tintavo").string());
    // Run from the installed path, the program still counts as not installed until XDG_DATA_DIRS
    // names the prefix's share directory.
    EXPECT_FALSE(tintavo::IsInstalled(tintavo::ProductName));
    // The first listed directory is never created, so the search has to go on to the prefix's
    // share directory to find the entry.
    sandbox.setEnv("XDG_DATA_DIRS",
                   (sandbox.root() / "elsewhere").string() + ":" + (prefix / "share").string());
    EXPECT_TRUE(tintavo::IsInstalled(tintavo::ProductName));
    {
        // Another copy of the program finds the entry but is not the installed one.
        tintavo::platform::ScopedProgramPathOverride other((sandbox.root() / "tintavo").string());
        EXPECT_FALSE(tintavo::IsInstalled(tintavo::ProductName));
    }
    // With only the empty directory left, the entry is no longer found and the check is false
    // again.
    sandbox.setEnv("XDG_DATA_DIRS", (sandbox.root() / "elsewhere").string());
    EXPECT_FALSE(tintavo::IsInstalled(tintavo::ProductName));
}
