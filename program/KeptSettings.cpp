/*
 * Reads and keeps the window's settings as strings under the program's title, and reads and writes
 * whole numbers and switches through those same strings.
 */
#include "program/KeptSettings.h"

#include "platform/ProductIdentity.h"
#include "services/U_TovikUtils.h"

namespace tintavo {

QString ReadSetting(const char* name) {
    return QString::fromStdString(ReadProductString(ApplicationTitle, name));
}

std::optional<int> ReadWholeNumber(const char* name, int min, int max) {
    bool ok = false;
    const int value = ReadSetting(name).toInt(&ok);
    // A text that is no number, such as the empty one a setting never kept gives, fails toInt and
    // reads as nothing, like a number outside min..max.
    if (!ok || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

bool ReadSwitch(const char* name) {
    return ReadProductString(ApplicationTitle, name) == "1";
}

void KeepSetting(const char* name, const std::string& value) {
    (void)KeepProductString(ApplicationTitle, name, value);
}

void KeepSwitch(const char* name, bool on) {
    KeepSetting(name, on ? "1" : "0");
}

} // namespace tintavo
