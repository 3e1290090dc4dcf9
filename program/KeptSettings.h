#pragma once

#include <QString>

#include <optional>
#include <string>

// The window's settings, kept under the program's title (services/U_TovikUtils.h). Each part
// of the window names its own; a setting never kept reads as empty.
namespace tintavo {

QString ReadSetting(const char* name);
// A kept whole number within min..max; nothing when none is kept or it lies outside.
std::optional<int> ReadWholeNumber(const char* name, int min, int max);
// A kept switch: on when kept as "1".
bool ReadSwitch(const char* name);

// A failure to keep a setting is not reported: the window goes on with the value it shows.
void KeepSetting(const char* name, const std::string& value);
void KeepSwitch(const char* name, bool on);

} // namespace tintavo
