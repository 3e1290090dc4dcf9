/*
 * Tests the registry emulation in layers: RegHive's text form through Serialize and Parse, its
 * in-memory model of keys and values, the UTF-8 and UTF-16LE helpers, and the per-user hive file
 * that the Reg* functions read and change. Parse accepts a fixed header line, bracketed key paths
 * under the one root it is given and typed values, and rejects anything else; Serialize writes
 * parents before children, in a form Parse reads back unchanged. The user hive sits in the
 * sandbox's config home with owner-only folders and mode, is removed with its folder once empty,
 * and moves broken files aside while keeping damaged lines. Changes take an flock on registry.lock
 * beside the hive and wait for it up to a bound, counted from the holder's last change to the
 * hive, which SetHiveLockWaitForTests shortens. The machine hive is found through XDG_CONFIG_DIRS
 * and only read.
 */
#include <gtest/gtest.h>

#include "common/TestSandbox.h"
#include "platform/PosixIo.h"
#include "platform/Registry.h"
#include "platform/RegistryHive.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tintavo::platform;
using tintavo::test::readFile;
using tintavo::test::TestSandbox;
using tintavo::test::writeFile;

namespace {
// The root name that Serialize puts in front of each key path and that Parse requires; a key under
// any other root makes Parse fail.
constexpr const char* kUser = "HKEY_CURRENT_USER";
}

TEST(RegHiveFormat, RoundTripKeepsEveryType) {
    RegHive hive;
    // CreateKey makes every missing parent as well, which SetValue needs, because SetValue never
    // creates its key.
    hive.CreateKey("SOFTWARE\\Orvane\\Tintavo");
    hive.SetValue("SOFTWARE\\Orvane", RegValue::String("Tintavo", "C:\\path \"quoted\" é"));
    // An empty value name is the key's default value, written as @.
    hive.SetValue("SOFTWARE\\Orvane\\Tintavo", RegValue::String("", "default"));
    hive.SetValue("SOFTWARE\\Orvane\\Tintavo", RegValue::DWord("n", 0xDEADBEEF));
    // Expand strings are stored as UTF-16LE hex, so the text starts with the bytes for "%T":
    // 25,00,54,00.
    hive.SetValue("SOFTWARE\\Orvane\\Tintavo", RegValue::ExpandString("e", "%TEMP%\\x €𝄞"));
    hive.SetValue("SOFTWARE\\Orvane\\Tintavo", RegValue::Binary("b", std::string("\0\x01\xff", 3)));
    // A value holding a line break must survive the round trip in one piece.
    hive.SetValue("SOFTWARE\\Orvane\\Tintavo", RegValue::String("multi", "line\r\nbreak"));
    // Bytes that are not valid UTF-8 must survive the round trip too.
    hive.SetValue("SOFTWARE\\Orvane\\Tintavo", RegValue::String("bad utf8", "a\xff\xc3"));
    // A type with no constructor of its own, built raw, must round-trip as well.
    hive.SetValue("SOFTWARE\\Orvane\\Tintavo", RegValue{"q", 11, std::string(8, '\x07')});
    const std::string text = hive.Serialize(kUser);
    EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\n\n", 0), 0U);
    // Backslashes and double quotes inside a string are each escaped with a backslash.
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\SOFTWARE\\Orvane]\n"
                        "\"Tintavo\"=\"C:\\\\path \\\"quoted\\\" é\"\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"n\"=dword:deadbeef\n"), std::string::npos);
    EXPECT_NE(text.find("\"b\"=hex:00,01,ff\n"), std::string::npos);
    EXPECT_NE(text.find("@=\"default\"\n"), std::string::npos);
    EXPECT_NE(text.find("\"e\"=hex(2):25,00,54,00"), std::string::npos);
    // Parents come before children.
    EXPECT_LT(text.find("[HKEY_CURRENT_USER\\SOFTWARE]"),
              text.find("[HKEY_CURRENT_USER\\SOFTWARE\\Orvane]"));

    // Parse gives an empty result on failure, so the check is on its truthiness before any use.
    const auto parsed = RegHive::Parse(text, kUser);
    ASSERT_TRUE(parsed);
    for (const char* path : {"SOFTWARE\\Orvane", "SOFTWARE\\Orvane\\Tintavo"}) {
        ASSERT_NE(parsed->FindKey(path), nullptr);
        EXPECT_EQ(parsed->FindKey(path)->values, hive.FindKey(path)->values) << path;
    }
    // Serializing the parsed hive must give the same bytes, not just the same values.
    EXPECT_EQ(parsed->Serialize(kUser), text);
}

TEST(RegHiveFormat, ReadsRegeditStyleFiles) {
    // The text has a byte order mark, \r\n endings, a comment line, a hex value continued with a
    // trailing backslash, spaces around '=' and an empty hex value.
    const std::string text = "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
                             "; a comment\r\n"
                             "[HKEY_CURRENT_USER\\Software\\Orvane\\Tintavo]\r\n"
                             "\"Long\"=hex(2):41,00,\\\r\n  42,00,00,00\r\n"
                             "\"N\" = dword:0000002a\r\n"
                             "\"E\"=hex:\r\n";
    const auto hive = RegHive::Parse(text, kUser);
    ASSERT_TRUE(hive);
    // FindKey ignores case and a trailing separator.
    const RegKey* key = hive->FindKey("SOFTWARE\\ORVANE\\tintavo\\");
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(key->values.size(), 3U);
    // The continued hex(2) bytes 41,00,42,00,00,00 join into one value and decode as UTF-16LE to
    // "AB", the closing zero dropped.
    EXPECT_EQ(key->values[0], RegValue::ExpandString("Long", "AB"));
    // dword:0000002a reads as 42.
    EXPECT_EQ(key->values[1].AsDWord(), 42U);
    EXPECT_EQ(key->values[2], RegValue::Binary("E", ""));
    // SOFTWARE was never listed, yet it exists as the parent of the listed key, and SubkeyNames
    // keeps the stored spelling of its child.
    EXPECT_TRUE(hive->KeyExists("Software"));
    EXPECT_EQ(hive->SubkeyNames("software\\orvane"), std::vector<std::string>{"Tintavo"});
}

TEST(RegHiveFormat, RejectsWhatDoesNotParse) {
    const std::string header = "Windows Registry Editor Version 5.00\n";
    // Each of these must fail: the other header, a value before any key, another root, an unclosed
    // bracket, an unclosed string, a dword of nine hex digits, a bad hex pair, a continuation at
    // the end, a "-" value, a line of no known form, and a NUL after the header (36 header bytes,
    // NUL and "junk" make 41).
    for (const std::string& bad :
         {std::string("REGEDIT4\n"), header + "\"v\"=\"before any key\"\n",
          header + "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n", header + "[HKEY_CURRENT_USER\\A\n",
          header + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"unclosed\n",
          header + "[HKEY_CURRENT_USER\\A]\n\"v\"=dword:123456789\n",
          header + "[HKEY_CURRENT_USER\\A]\n\"v\"=hex:1,2,zz\n",
          header + "[HKEY_CURRENT_USER\\A]\n\"v\"=hex(2):41,00,\\\n",
          header + "[HKEY_CURRENT_USER\\A]\n\"v\"=-\n",
          header + "[HKEY_CURRENT_USER\\A]\ngarbage\n",
          std::string("Windows Registry Editor Version 5.00\0junk", 41)}) {
        EXPECT_FALSE(RegHive::Parse(bad, kUser)) << bad;
    }
    // Empty text needs no header and yields an empty hive.
    EXPECT_TRUE(RegHive::Parse("", kUser)) << "an empty file holds no keys";
    // A very deep key is no threat to the stack.
    std::string deep = header + "[HKEY_CURRENT_USER";
    // 3000 nested levels named "k"; each level counts as one key in Keys().
    for (int i = 0; i < 3000; ++i) {
        deep += "\\k";
    }
    const auto hive = RegHive::Parse(deep + "]\n", kUser);
    ASSERT_TRUE(hive);
    EXPECT_EQ(hive->Keys().size(), 3000U);
}

// Random damage to a valid file: any text that still parses must serialize into text that parses
// again.
TEST(RegHiveFormat, GarbageNeverCrashes) {
    const std::string seed = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A\\B]\n"
                             "\"s\"=\"x\\\\y\"\n\"d\"=dword:1\n\"h\"=hex(2):41,00,\\\n 00,00\n";
    // A fixed seed makes every run make the same 3000 rounds of edits.
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        std::string text = seed;
        // One to four edits per round, each replacing a byte, erasing one to five bytes or cutting
        // the text short.
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = random() % text.size();
            switch (random() % 3) {
            case 0:
                text[at] = static_cast<char>(random());
                break;
            case 1:
                text.erase(at, 1 + random() % 5);
                break;
            default:
                text.resize(at);
                break;
            }
            // Keeps the text non-empty so the next edit's modulo by its size stays defined.
            if (text.empty()) {
                text = "x";
            }
        }
        const auto hive = RegHive::Parse(text, kUser);
        if (hive) {
            EXPECT_TRUE(RegHive::Parse(hive->Serialize(kUser), kUser));
        }
    }
}

TEST(RegHiveModel, KeysValuesAndEmptiness) {
    RegHive hive;
    EXPECT_TRUE(hive.IsEmpty());
    // SetValue fails on a key that does not exist, as nothing was created yet.
    EXPECT_FALSE(hive.SetValue("SOFTWARE\\Orvane", RegValue::String("a", "b"))) << "no key yet";
    EXPECT_TRUE(hive.CreateKey("SOFTWARE\\Orvane\\Tintavo\\Sub"));
    // The key already exists under another spelling, and CreateKey reports false for an existing
    // key.
    EXPECT_FALSE(hive.CreateKey("software\\orvane"));
    EXPECT_FALSE(hive.IsEmpty());
    EXPECT_TRUE(hive.SetValue("SOFTWARE\\Orvane", RegValue::String("Tintavo", "/a")));
    // Setting "TINTAVO" replaces the value set as "Tintavo", type and data, instead of adding a
    // second one.
    EXPECT_TRUE(hive.SetValue("SOFTWARE\\Orvane", RegValue::DWord("TINTAVO", 1)));
    ASSERT_EQ(hive.FindKey("SOFTWARE\\Orvane")->values.size(), 1U);
    EXPECT_EQ(hive.FindKey("SOFTWARE\\Orvane")->values[0].name, "Tintavo") << "first spelling kept";
    EXPECT_EQ(hive.FindKey("SOFTWARE\\Orvane")->values[0].type, REG_DWORD);
    // The tree is found without regard to case and removed with its subkey.
    EXPECT_TRUE(hive.DeleteKeyTree("SOFTWARE\\Orvane\\TINTAVO"));
    EXPECT_FALSE(hive.KeyExists("SOFTWARE\\Orvane\\Tintavo\\Sub"));
    // A second delete of the same tree finds nothing and reports false.
    EXPECT_FALSE(hive.DeleteKeyTree("SOFTWARE\\Orvane\\Tintavo"));
    // Value names are matched without regard to case; the second delete finds nothing.
    EXPECT_TRUE(hive.DeleteValue("SOFTWARE\\Orvane", "tintavo"));
    EXPECT_FALSE(hive.DeleteValue("SOFTWARE\\Orvane", "tintavo"));
    hive.CreateKey("SOFTWARE\\OrvaneOther");
    // Deleting a key must match whole path components, so a sibling whose name merely starts with
    // the same text survives.
    EXPECT_TRUE(hive.DeleteKeyTree("SOFTWARE\\Orvane"));
    EXPECT_TRUE(hive.KeyExists("SOFTWARE\\OrvaneOther")) << "a longer sibling name is no child";
    hive.DeleteKeyTree("SOFTWARE\\OrvaneOther");
    EXPECT_TRUE(hive.IsEmpty()) << "only the standard SOFTWARE key is left";
    // Leading, trailing and doubled separators are dropped.
    EXPECT_EQ(NormalizeKeyPath("\\SOFTWARE\\\\Orvane\\"), "SOFTWARE\\Orvane");
}

TEST(Utf16, RoundTripsAnyBytes) {
    // "A" becomes 41,00 and the euro sign U+20AC becomes AC,20, low byte first.
    EXPECT_EQ(Utf8ToUtf16Le("A€"), std::string("A\0\xAC\x20", 4));
    // Every byte string in the list, valid UTF-8 or not, must come back unchanged after the round
    // trip.
    for (const std::string& text :
         {std::string("plain"), std::string("é€𝄞"), std::string("\xff\xfe\xc3(\xed\xa0\x80"),
          std::string("\xf4\x90\x80\x80"), std::string("\xe0\x80\xaf")}) {
        EXPECT_EQ(Utf16LeToUtf8(Utf8ToUtf16Le(text)), text);
    }
}

TEST(UserHive, WritesReadsAndCleansUpAfterItself) {
    TestSandbox sandbox;
    const fs::path folder = sandbox.configHome() / "Orvane";
    // The hive lives in a folder under the sandbox's config home.
    EXPECT_EQ(UserHivePath(), (folder / "registry.reg").string());
    // Neither a read nor a failing delete creates the hive or its folder.
    EXPECT_FALSE(RegKeyExists(RegRoot::CurrentUser, "SOFTWARE\\Orvane"));
    EXPECT_FALSE(RegDeleteValue("SOFTWARE\\Orvane", "x"));
    EXPECT_FALSE(fs::exists(folder)) << "a change that leaves nothing leaves no folder";

    ASSERT_TRUE(RegCreateKey("SOFTWARE\\Orvane\\Tintavo"));
    ASSERT_TRUE(RegSetValue("SOFTWARE\\Orvane", RegValue::String("Tintavo", "/opt/t")));
    // A change to a missing key fails, as SetValue does on the hive.
    EXPECT_FALSE(RegSetValue("SOFTWARE\\Missing", RegValue::String("a", "b")));
    const std::string text = readFile(folder / "registry.reg");
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\SOFTWARE\\Orvane]\n\"Tintavo\"=\"/opt/t\"\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(RegReadValue(RegRoot::CurrentUser, "software\\orvane", "TINTAVO")->data, "/opt/t");
    EXPECT_EQ(RegSubkeyNames(RegRoot::CurrentUser, "SOFTWARE\\Orvane"),
              std::vector<std::string>{"Tintavo"});
    // The hive file is readable and writable by its owner only.
    EXPECT_EQ(fs::status(folder / "registry.reg").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    EXPECT_FALSE(RegDeleteKeyIfEmpty("SOFTWARE\\Orvane")) << "it has a subkey and a value";
    // Deleting the subkey leaves the value, so the key is still not empty.
    EXPECT_TRUE(RegDeleteKeyTree("SOFTWARE\\Orvane\\Tintavo"));
    EXPECT_FALSE(RegDeleteKeyIfEmpty("SOFTWARE\\Orvane")) << "it still has a value";
    EXPECT_TRUE(RegDeleteValue("SOFTWARE\\Orvane", "Tintavo"));
    EXPECT_TRUE(RegDeleteKeyIfEmpty("SOFTWARE\\Orvane"));
    EXPECT_FALSE(fs::exists(folder)) << "the empty hive and its folder are removed";

    // Another file in the folder keeps the folder.
    writeFile(folder / "other.txt", "x");
    // With another file in the folder, emptying the hive removes only the hive file.
    ASSERT_TRUE(RegCreateKey("SOFTWARE\\Orvane"));
    ASSERT_TRUE(RegDeleteKeyTree("SOFTWARE\\Orvane"));
    EXPECT_FALSE(fs::exists(folder / "registry.reg"));
    EXPECT_TRUE(fs::exists(folder / "other.txt"));
}

TEST(UserHive, ABrokenHiveIsMovedAsideAndAFreshOneStarted) {
    TestSandbox sandbox;
    const fs::path hive = sandbox.configHome() / "Orvane/registry.reg";
    // A file under the other header fails Parse as a whole.
    const std::string broken = "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"no header of ours\"\n";
    writeFile(hive, broken);
    // A hive that does not parse reads as empty.
    EXPECT_FALSE(RegKeyExists(RegRoot::CurrentUser, "A")) << "read as empty";
    EXPECT_EQ(readFile(hive), broken) << "reading leaves it alone";
    // The first change moves the broken file to ".bad" and writes a fresh hive with just the new
    // key.
    ASSERT_TRUE(RegCreateKey("SOFTWARE\\Orvane"));
    EXPECT_EQ(readFile(hive.string() + ".bad"), broken);
    EXPECT_TRUE(RegKeyExists(RegRoot::CurrentUser, "SOFTWARE\\Orvane"));
    EXPECT_FALSE(RegKeyExists(RegRoot::CurrentUser, "A"));

    // A second unreadable hive goes beside the first kept copy, never over it.
    writeFile(hive, "second\n");
    // ".bad" is taken, so the next broken hive goes to ".bad.2".
    ASSERT_TRUE(RegCreateKey("SOFTWARE\\Orvane"));
    EXPECT_EQ(readFile(hive.string() + ".bad"), broken);
    EXPECT_EQ(readFile(hive.string() + ".bad.2"), "second\n");

    // A hive that is no file at all cannot be replaced: the change fails, nothing crashes.
    fs::remove(hive);
    // A folder in the hive's place can be neither moved aside nor replaced.
    fs::create_directory(hive);
    EXPECT_FALSE(RegCreateKey("SOFTWARE\\Orvane"));
    EXPECT_FALSE(RegKeyExists(RegRoot::CurrentUser, "SOFTWARE\\Orvane"));
}

TEST(UserHive, DamagedLinesAreKeptWhenTheHiveIsWrittenAgain) {
    TestSandbox sandbox;
    const fs::path hive = sandbox.configHome() / "Orvane/registry.reg";
    // An unclosed string, a line of no known form, a key under another root, and a value that
    // belongs to that key.
    const std::vector<std::string> damaged = {"\"v\"=\"unclosed", "garbage line",
                                              "[HKEY_LOCAL_MACHINE\\Other]", "\"w\"=dword:1"};
    // Unlike RegHive::Parse, which rejects such text whole, the user hive loads the good lines and
    // keeps the rest.
    writeFile(hive, "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n"
                    "\"x\"=\"1\"\r\n" +
                        damaged[0] + "\r\n" + damaged[1] + "\r\n" + damaged[2] + "\r\n" +
                        damaged[3] + "\r\n[HKEY_CURRENT_USER\\B]\r\n\"y\"=\"2\"\r\n");
    EXPECT_EQ(RegReadValue(RegRoot::CurrentUser, "A", "x")->data, "1") << "the rest reads";
    // Rewriting the hive must carry every damaged line back, each on a line of its own.
    ASSERT_TRUE(RegSetValue("B", RegValue::String("z", "3")));
    const std::string text = readFile(hive);
    for (const std::string& line : damaged) {
        EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << " in\n" << text;
    }
    // Partly damaged text is kept in place, not moved aside.
    EXPECT_FALSE(fs::exists(hive.string() + ".bad"));
    EXPECT_EQ(RegReadValue(RegRoot::CurrentUser, "A", "x")->data, "1");
    EXPECT_EQ(RegReadValue(RegRoot::CurrentUser, "B", "z")->data, "3");
    // The key under the other root is not loaded under its own name.
    EXPECT_FALSE(RegKeyExists(RegRoot::CurrentUser, "Other"));
    // Written once more, the kept lines stay as they were and come no second time.
    ASSERT_TRUE(RegDeleteValue("B", "z"));
    const std::string again = readFile(hive);
    for (const std::string& line : damaged) {
        // find and rfind agree only when the line occurs exactly once.
        EXPECT_EQ(again.find(line), again.rfind(line)) << line;
        EXPECT_NE(again.find(line), std::string::npos) << line;
    }
}

TEST(UserHive, ALinkedHiveStaysALinkAndKeepsItsMode) {
    TestSandbox sandbox;
    const fs::path folder = sandbox.configHome() / "Orvane";
    const fs::path real = sandbox.root() / "dotfiles/registry.reg";
    writeFile(real, "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A]\n");
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                    fs::perm_options::replace);
    fs::create_directories(folder);
    // A relative link, resolved from the folder that holds it.
    fs::create_symlink("../../../dotfiles/registry.reg", folder / "registry.reg");
    ASSERT_TRUE(RegSetValue("A", RegValue::String("x", "1")));
    EXPECT_TRUE(fs::is_symlink(folder / "registry.reg"));
    EXPECT_NE(readFile(real).find("\"x\"=\"1\""), std::string::npos);
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // After the write the target's folder holds only the hive, so any temporary file was renamed
    // over the target or removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(real.parent_path()), fs::directory_iterator()),
              1)
        << "no temporary file left beside the real hive";
}

TEST(UserHive, FoldersItCreatesAreTheUsersOnly) {
    TestSandbox sandbox;
    // None of these folders exist yet, so the first change must create all three levels.
    sandbox.setEnv("XDG_CONFIG_HOME", (sandbox.root() / "fresh/config").string());
    ASSERT_TRUE(RegCreateKey("SOFTWARE\\Orvane"));
    for (const fs::path& made : {sandbox.root() / "fresh", sandbox.root() / "fresh/config",
                                 sandbox.root() / "fresh/config/Orvane"}) {
        // Each created folder is owner-only, rwx------.
        EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;
    }
    EXPECT_EQ(fs::status(UserHivePath()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(UserHive, AnotherLockHolderIsWaitedForOnlySoLong) {
    TestSandbox sandbox;
    const fs::path folder = sandbox.configHome() / "Orvane";
    ASSERT_TRUE(RegCreateKey("A"));
    ASSERT_TRUE(RegSetValue("A", RegValue::String("x", "1")));
    const std::string stored = readFile(folder / "registry.reg");

    // A lock taken through another open file conflicts as another process's would.
    Fd other(::open((folder / "registry.lock").c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_EQ(::flock(other.Get(), LOCK_EX), 0);
    // Puts the bound back to 5 s on any exit, a failed ASSERT included, so later tests are
    // unaffected.
    struct RestoreWait {
        ~RestoreWait() { SetHiveLockWaitForTests(std::chrono::seconds(5)); }
    } restore;
    SetHiveLockWaitForTests(std::chrono::milliseconds(100));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(RegSetValue("A", RegValue::String("x", "2")));
    EXPECT_FALSE(RegDeleteKeyTree("A")) << "would leave the hive empty and remove it";
    // Both failed changes together must take less than the 5 s restored later, so each gave up
    // after the 100 ms bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(readFile(folder / "registry.reg"), stored);
    EXPECT_EQ(RegReadValue(RegRoot::CurrentUser, "A", "x")->data, "1") << "reads take no lock";

    // Let go while a change waits: the change goes through.
    SetHiveLockWaitForTests(std::chrono::seconds(5));
    // The lock is let go 100 ms into a 5 s wait, so the change must take it and succeed.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        other.Reset();
    });
    EXPECT_TRUE(RegSetValue("A", RegValue::String("x", "2")));
    release.join();
    EXPECT_EQ(RegReadValue(RegRoot::CurrentUser, "A", "x")->data, "2");

    // Stuck again; then another copy, one that only locks the file, takes its turn and writes
    // the hive: the lock has moved, so the next change waits for it again and goes through.
    Fd stuck(::open((folder / "registry.lock").c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_EQ(::flock(stuck.Get(), LOCK_EX), 0);
    SetHiveLockWaitForTests(std::chrono::milliseconds(300));
    // The stuck holder keeps the lock past the 300 ms bound, so this change fails.
    EXPECT_FALSE(RegSetValue("A", RegValue::String("x", "3")));
    SetHiveLockWaitForTests(std::chrono::seconds(5)); // a busy machine may hold letGo back
    stuck.Reset();
    // A new holder takes the freed lock, as another copy of the program would.
    Fd older(::open((folder / "registry.lock").c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_EQ(::flock(older.Get(), LOCK_EX), 0);
    // That copy's own change, appended as "z", must survive the next write.
    writeFile(folder / "registry.reg", readFile(folder / "registry.reg") + "\"z\"=\"3\"\n");
    std::thread letGo([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        older.Reset();
    });
    // The hive changed under the new holder, so this change does not count the lock as the stuck
    // one: it waits and goes through once letGo lets go.
    EXPECT_TRUE(RegSetValue("A", RegValue::String("x", "3")));
    letGo.join();
    EXPECT_EQ(RegReadValue(RegRoot::CurrentUser, "A", "x")->data, "3");
    // The change was made on the hive as the other copy left it, so its value is kept.
    EXPECT_EQ(RegReadValue(RegRoot::CurrentUser, "A", "z")->data, "3");
}

// The bound counts time without progress, not time since the wait began: a holder that keeps
// the lock for one and a half times the bound but rewrites the hive every 50 ms is waited for.
// The rewrites are timed: a machine too busy to keep them well inside the bound proves nothing.
TEST(UserHive, AHolderThatKeepsChangingTheHiveIsWaitedForPastTheBound) {
    TestSandbox sandbox;
    const fs::path folder = sandbox.configHome() / "Orvane";
    ASSERT_TRUE(RegCreateKey("A"));
    ASSERT_TRUE(RegSetValue("A", RegValue::String("x", "1")));
    const std::string stored = readFile(folder / "registry.reg");
    Fd holder(::open((folder / "registry.lock").c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_EQ(::flock(holder.Get(), LOCK_EX), 0);
    struct RestoreWait {
        ~RestoreWait() { SetHiveLockWaitForTests(std::chrono::seconds(5)); }
    } restore;
    // One second: the holder keeps the lock through 30 rewrites of 50 ms each, about 1.5 s.
    constexpr std::chrono::milliseconds kBound{1000};
    SetHiveLockWaitForTests(kBound);
    constexpr int kRewrites = 30;
    std::chrono::steady_clock::duration longestGap{};
    std::thread busy([&] {
        auto last = std::chrono::steady_clock::now();
        for (int i = 1; i <= kRewrites; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            writeFile(folder / "registry.reg", stored + "\"z\"=\"" + std::to_string(i) + "\"\n");
            const auto now = std::chrono::steady_clock::now();
            // The longest gap between rewrites decides below whether a failure says anything.
            longestGap = std::max(longestGap, now - last);
            last = now;
        }
        holder.Reset();
    });
    const bool changed = RegSetValue("A", RegValue::String("x", "2"));
    busy.join();
    // A gap above 800 ms (eight tenths of the 1000 ms bound) came near the bound on its own, so a
    // failed change then proves nothing.
    if (!changed && longestGap > kBound * 8 / 10) {
        GTEST_SKIP() << "the machine held the rewrites back for "
                     << std::chrono::duration_cast<std::chrono::milliseconds>(longestGap).count()
                     << " ms";
    }
    EXPECT_TRUE(changed) << "the wait gave up while the holder kept changing the hive";
    EXPECT_EQ(RegReadValue(RegRoot::CurrentUser, "A", "x")->data, changed ? "2" : "1");
    // The change was applied on top of the holder's last rewrite, so z holds 30.
    EXPECT_EQ(RegReadValue(RegRoot::CurrentUser, "A", "z")->data, std::to_string(kRewrites));
}

// A holder that stops while it has the lock leaves it stuck: a change fails after the bound,
// later ones fail at once while the lock stays where it is, and once the holder has gone on and
// let go, changes go through again.
TEST(UserHive, AStoppedHolderFailsAChangeAfterTheBoundAndOnlyWhileStopped) {
    TestSandbox sandbox;
    ASSERT_TRUE(RegCreateKey("A"));
    // The child process holds the lock; the parent times its own changes against it.
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // The update takes the lock, then the callback stops the child before changing the hive.
        const bool written = RegUpdateUserHive([&](RegHive& hive) {
            ::raise(SIGSTOP); // with the lock held
            return hive.SetValue("A", RegValue::String("held", "1"));
        });
        ::_exit(written ? 0 : 1);
    }
    // A failed check must not leave the holder stopped for ever.
    struct Reap {
        pid_t pid;
        ~Reap() {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } reap{holder};
    int status = 0;
    // WUNTRACED returns once the child is stopped, so the lock is surely held before any timing
    // starts.
    ASSERT_EQ(::waitpid(holder, &status, WUNTRACED), holder);
    ASSERT_TRUE(WIFSTOPPED(status));
    struct RestoreWait {
        ~RestoreWait() { SetHiveLockWaitForTests(std::chrono::seconds(5)); }
    } restore;
    constexpr std::chrono::milliseconds kBound{300};
    SetHiveLockWaitForTests(kBound);
    auto start = std::chrono::steady_clock::now();
    // The first change waits out the full 300 ms bound and fails.
    EXPECT_FALSE(RegSetValue("A", RegValue::String("x", "1")));
    EXPECT_GE(std::chrono::steady_clock::now() - start, kBound);
    start = std::chrono::steady_clock::now();
    // The lock has not moved since the first change gave up, so these fail without a second wait,
    // RegCreateKey included.
    EXPECT_FALSE(RegSetValue("A", RegValue::String("y", "1")));
    EXPECT_FALSE(RegCreateKey("B"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kBound) << "no second wait";

    // Resumed, the child finishes its change and exits with 0.
    ASSERT_EQ(::kill(holder, SIGCONT), 0);
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    // The child is already reaped, so Reap must not kill or wait for it again.
    reap.pid = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(RegSetValue("A", RegValue::String("x", "2")));
    // The child's value is kept; "y", from a failed change, never arrived.
    EXPECT_EQ(RegReadValue(RegRoot::CurrentUser, "A", "held")->data, "1");
    EXPECT_EQ(RegReadValue(RegRoot::CurrentUser, "A", "x")->data, "2");
    EXPECT_FALSE(RegReadValue(RegRoot::CurrentUser, "A", "y"));
}

TEST(MachineHive, ReadOnlyFromTheConfigDirs) {
    TestSandbox sandbox;
    // No hive is found in the default config dirs here, so the path is empty.
    EXPECT_EQ(MachineHivePath(), "");
    const fs::path second = sandbox.root() / "etc2";
    sandbox.setEnv("XDG_CONFIG_DIRS",
                   (sandbox.root() / "etc/xdg").string() + ":" + second.string());
    writeFile(second / "Orvane/registry.reg",
              "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane]\n"
              "\"Machine\"=\"yes\"\n");
    EXPECT_EQ(MachineHivePath(), (second / "Orvane/registry.reg").string());
    // Value names are matched without regard to case in the machine hive too.
    EXPECT_EQ(RegReadValue(RegRoot::LocalMachine, "SOFTWARE\\Orvane", "machine")->data, "yes");
    // The machine hive's keys do not show under the current user.
    EXPECT_FALSE(RegKeyExists(RegRoot::CurrentUser, "SOFTWARE\\Orvane"));
}
