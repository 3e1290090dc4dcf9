#pragma once

// The pictures opened last, newest first, kept as string values of the product key
// ("RecentFile1" to "RecentFile10") through the settings store, so that an installed copy
// finds them at the next start and a portable one can forget them when it closes.

#include <cstddef>
#include <string>
#include <vector>

namespace tintavo {

inline constexpr std::size_t RecentFileCount = 10;

// The kept list, newest first; empty values and repeats are skipped.
std::vector<std::string> ReadRecentFiles(const std::string& title);

// Puts `path` first (taking it from where it stood), keeps the ten newest. Best effort: a
// settings store that cannot be written leaves the list as it was and answers false.
bool NoteRecentFile(const std::string& title, const std::string& path);

// Takes `path` off the list (a file that has gone).
bool DropRecentFile(const std::string& title, const std::string& path);

// Removes every value of the list from the product key.
void ForgetRecentFiles(const std::string& title);

} // namespace tintavo
