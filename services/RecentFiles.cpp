/*
 * Keeps the recently opened paths as string values of the product key, one value per slot, newest
 * in the first slot. Each change reads the list back, edits it in memory and rewrites every slot
 * in one hive update, so the stored slots stay contiguous and free of repeats. Reading skips empty
 * slots and repeated paths.
 */
#include "services/RecentFiles.h"

#include "platform/Registry.h"
#include "platform/RegistryHive.h"
#include "services/U_TovikUtils.h"

#include <algorithm>

namespace tintavo {

namespace {

// Indexes are zero-based but value names are one-based: index 0 gives "RecentFile1" and index 9
// gives "RecentFile10".
std::string ValueName(std::size_t index) {
    return "RecentFile" + std::to_string(index + 1);
}

// Writes the whole list in one step of the hive: the first entries in order, the slots past
// its end removed, so that no older name survives below a shorter list. An empty list creates
// no key.
bool WriteRecentFiles(const std::string& title, const std::vector<std::string>& files) {
    const std::string key = ProductKeyPath(title);
    return platform::RegUpdateUserHive([&](platform::RegHive& hive) {
        // Forgetting a list that was never stored answers false and creates no key.
        if (files.empty() && !hive.KeyExists(key)) {
            return false;
        }
        bool changed = hive.CreateKey(key);
        for (std::size_t i = 0; i < RecentFileCount; ++i) {
            if (i < files.size()) {
                // The call sits left of || so it runs even after an earlier slot already set
                // `changed`.
                changed = hive.SetValue(key, platform::RegValue::String(ValueName(i), files[i])) ||
                          changed;
            } else {
                changed = hive.DeleteValue(key, ValueName(i)) || changed;
            }
        }
        return changed;
    });
}

} // namespace

std::vector<std::string> ReadRecentFiles(const std::string& title) {
    std::vector<std::string> files;
    for (std::size_t i = 0; i < RecentFileCount; ++i) {
        const std::string path = ReadProductString(title, ValueName(i));
        // The first copy wins, which is the newer one. For example, slots "a", "", "b", "a" read
        // as {"a", "b"}.
        if (!path.empty() && std::find(files.begin(), files.end(), path) == files.end()) {
            files.push_back(path);
        }
    }
    return files;
}

bool NoteRecentFile(const std::string& title, const std::string& path) {
    std::vector<std::string> files = ReadRecentFiles(title);
    // Every copy is removed, so the path appears only once. For example, noting "a" in
    // {"b","a","c"} gives {"a","b","c"}.
    std::erase(files, path);
    files.insert(files.begin(), path);
    // With ten paths kept, a new one pushes the oldest, eleventh entry off.
    if (files.size() > RecentFileCount) {
        files.resize(RecentFileCount);
    }
    return WriteRecentFiles(title, files);
}

bool DropRecentFile(const std::string& title, const std::string& path) {
    std::vector<std::string> files = ReadRecentFiles(title);
    // If the path was not listed, the call answers true and writes nothing.
    if (std::erase(files, path) == 0) {
        return true;
    }
    return WriteRecentFiles(title, files);
}

void ForgetRecentFiles(const std::string& title) {
    (void)WriteRecentFiles(title, {});
}

} // namespace tintavo
