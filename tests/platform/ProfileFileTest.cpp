/*
 * Tests the profile reader and writer on real files in a temporary sandbox. ProfileSectionNames
 * and ProfileString look up a section and key without regard to case, cut their results to fit a
 * byte buffer that also holds a final NUL, and fall back to an empty list or the given default
 * when the file, section or key is absent. ReadWholeFile reports a missing file as Missing and
 * other failures as Failed with an errno. WriteProfileString replaces a key in place or appends
 * it, adds missing sections at the end, keeps the file's line endings, byte order mark, symlink
 * and mode, and leaves nothing behind when it fails.
 */
#include <gtest/gtest.h>

#include "common/TestSandbox.h"
#include "platform/PosixIo.h"
#include "platform/ProfileFile.h"

#include <chrono>
#include <filesystem>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tintavo::platform;
using tintavo::test::readFile;
using tintavo::test::TestSandbox;
using tintavo::test::writeFile;

TEST(ProfileRead, NamesAndValuesOfOneSection) {
    TestSandbox sandbox;
    const std::string file = (sandbox.root() / "settings.ini").string();
    // The file does not exist yet, so both readers give their empty or default answer.
    EXPECT_TRUE(ProfileSectionNames(file, "Settings", 16384).empty());
    EXPECT_EQ(ProfileString(file, "Settings", "a", "dflt", 2048), "dflt");
    // The section header is padded and differently cased; the comment line, the line without '=',
    // the line with an empty name and the keys after [Later] must all stay out of the result.
    writeFile(file, "[Other]\r\nx=1\r\n[ settings ]\r\n a = 1 \r\n; note=no\r\nb=\"two\"\r\n"
                    "loose line\r\nA=again\r\n=nameless\r\n[Later]\r\nc=3\r\n");
    // Names are trimmed and keep their own spelling, so "a" and "A" both appear, in file order.
    EXPECT_EQ(ProfileSectionNames(file, "Settings", 16384),
              (std::vector<std::string>{"a", "b", "A"}));
    // The lookup matches " a = 1 " before "A=again" because the first matching line in file order
    // is taken, and the value is trimmed to "1".
    EXPECT_EQ(ProfileString(file, "SETTINGS", "A", "", 2048), "1") << "the first line wins";
    // Double quotes around a value are stripped.
    EXPECT_EQ(ProfileString(file, "Settings", "b", "", 2048), "two");
    EXPECT_EQ(ProfileString(file, "Settings", "c", "none", 2048), "none");
    EXPECT_TRUE(ProfileSectionNames(file, "Missing", 16384).empty());
}

TEST(ProfileRead, BufferLimitsCutNamesAndValues) {
    TestSandbox sandbox;
    const std::string file = (sandbox.root() / "settings.ini").string();
    writeFile(file, "[S]\nabc=" + std::string(3000, 'v') + "\nde=é\nfgh=1\n");
    // A 2048-byte buffer keeps one byte for the NUL, so the 3000-byte value comes back as 2047
    // bytes.
    EXPECT_EQ(ProfileString(file, "S", "abc", "", 2048).size(), 2047U);
    // A 2-byte buffer leaves room for one byte before the NUL, and é needs more than one, so the
    // value is dropped whole rather than cut inside the character.
    EXPECT_EQ(ProfileString(file, "S", "de", "", 2), "") << "never half a character";
    // "abc\0de\0" fills 7 bytes; with a final NUL an 8-byte buffer holds exactly two names.
    EXPECT_EQ(ProfileSectionNames(file, "S", 8), (std::vector<std::string>{"abc", "de"}));
    // "abc\0de\0" is 7 bytes and "f\0" makes 9; the final NUL fills the tenth, so the third name
    // is cut to "f".
    EXPECT_EQ(ProfileSectionNames(file, "S", 10), (std::vector<std::string>{"abc", "de", "f"}));
    // "fgh\0" brings the names to 11 bytes; with the final NUL exactly 12, so all three fit.
    EXPECT_EQ(ProfileSectionNames(file, "S", 12), (std::vector<std::string>{"abc", "de", "fgh"}));
}

// A FIFO in a settings file's place (or the hive's, or a desktop entry's: every user's file is
// read through ReadWholeFile) fails the read at once instead of waiting for a writer.
TEST(ProfileRead, AFifoInTheFilesPlaceIsNotWaitedFor) {
    TestSandbox sandbox;
    const std::string fifo = (sandbox.root() / "settings.ini").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The read runs on its own thread so that an open blocked on the FIFO cannot hang the test; it
    // must report Failed with no errno, and both profile readers must fall back as for a missing
    // file.
    auto read = std::async(std::launch::async, [&] {
        const FileContent content = ReadWholeFile(fifo, 1 << 20);
        return content.status == ReadStatus::Failed && content.error == 0 &&
               ProfileString(fifo, "Settings", "a", "dflt", 2048) == "dflt" &&
               ProfileSectionNames(fifo, "Settings", 16384).empty();
    });
    if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // A writer coming and going lets a waiting open go on, so the test ends.
        while (read.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) {
                ::close(writer);
            }
        }
        FAIL() << "reading a FIFO waited for a writer";
    }
    EXPECT_TRUE(read.get());
    // A folder in its place says so; a missing file is Missing.
    fs::create_directories(sandbox.root() / "folder.ini");
    // A directory opens but cannot be read as a file, so the error is EISDIR.
    EXPECT_EQ(ReadWholeFile((sandbox.root() / "folder.ini").string(), 1 << 20).error, EISDIR);
    EXPECT_EQ(ReadWholeFile((sandbox.root() / "none.ini").string(), 1 << 20).status,
              ReadStatus::Missing);
}

TEST(ProfileWrite, ReplacesAppendsAndKeepsTheRest) {
    TestSandbox sandbox;
    const std::string file = (sandbox.root() / "settings.ini").string();
    // A missing file is created holding just the new section and key, with \n line endings.
    ASSERT_TRUE(WriteProfileString(file, "Settings", "a", "1"));
    EXPECT_EQ(readFile(file), "[Settings]\na=1\n");
    writeFile(file, "; top\r\n[Settings]\r\nA=old\r\nkeep=me\r\n\r\n[Other]\r\nx=1\r\n");
    // "settings" finds [Settings] and "a" replaces "A=old" on its own line, written with the
    // spelling passed in.
    ASSERT_TRUE(WriteProfileString(file, "settings", "a", "new"));
    // The new key goes after the section's last key, before its blank line, and the newline in the
    // value becomes a space.
    ASSERT_TRUE(WriteProfileString(file, "Settings", "b", "two\nlines"));
    // A missing section is appended at the end, using the file's \r\n endings, and an empty value
    // is still written as "c=".
    ASSERT_TRUE(WriteProfileString(file, "Third", "c", ""));
    EXPECT_EQ(readFile(file), "; top\r\n[Settings]\r\na=new\r\nkeep=me\r\nb=two lines\r\n\r\n"
                              "[Other]\r\nx=1\r\n[Third]\r\nc=\r\n");
}

TEST(ProfileWrite, AByteOrderMarkIsReadPastAndKept) {
    TestSandbox sandbox;
    const std::string file = (sandbox.root() / "settings.ini").string();
    // The byte order mark must not become part of the first section's header.
    writeFile(file, "\xEF\xBB\xBF[Settings]\na=1\n");
    EXPECT_EQ(ProfileSectionNames(file, "Settings", 16384), (std::vector<std::string>{"a"}));
    ASSERT_TRUE(WriteProfileString(file, "Settings", "b", "2"));
    // The mark stays at the start, and the new key follows the existing one with the \n endings
    // already in use.
    EXPECT_EQ(readFile(file), "\xEF\xBB\xBF[Settings]\na=1\nb=2\n");
}

TEST(ProfileWrite, FailsWithoutLeavingAnything) {
    TestSandbox sandbox;
    // A missing parent folder is not created, so the write fails.
    EXPECT_FALSE(
        WriteProfileString((sandbox.root() / "missing/settings.ini").string(), "S", "a", "1"));
    fs::create_directory(sandbox.root() / "settings.ini");
    // A folder in the file's place cannot be replaced, so the write fails.
    EXPECT_FALSE(WriteProfileString((sandbox.root() / "settings.ini").string(), "S", "a", "1"));
    EXPECT_EQ(std::distance(fs::directory_iterator(sandbox.root()), fs::directory_iterator()), 2)
        << "no temporary file is left behind";
}

TEST(ProfileWrite, ALinkedFileStaysALinkAndKeepsItsMode) {
    TestSandbox sandbox;
    const fs::path real = sandbox.root() / "shared/settings.ini";
    writeFile(real, "[Settings]\na=0\n");
    // The mode rw----r-- stands out, so a freshly created file taking the link's place would show
    // in the check below.
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read,
                    fs::perm_options::replace);
    fs::create_directory(sandbox.root() / "prog");
    const fs::path link = sandbox.root() / "prog/settings.ini";
    fs::create_symlink(real, link);
    // The write goes through the link: the link stays, and the target file gets the new value and
    // keeps its mode.
    ASSERT_TRUE(WriteProfileString(link.string(), "Settings", "a", "1"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(real), "[Settings]\na=1\n");
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
}
