#pragma once

// The program in the user's language: its own texts from tintavo_<language>.qm, Qt's dialog
// texts from Qt's own translations. Only what the user reads is translated; the run log, file
// names and the messages the settings store raises stay as written in every language.

#include <QString>
#include <QStringList>

#include <functional>

class QCoreApplication;

namespace tintavo {

// The languages the user asks for, most wanted first, by the rules programs on this system
// follow: the locale of messages is LC_ALL, else LC_MESSAGES, else LANG; when it is unset, "C"
// or "POSIX", no language is asked for (the written texts). Otherwise LANGUAGE, a list
// separated by colons, comes first, then that locale. Each entry loses its codeset and
// modifier ("fr_FR.UTF-8@euro" gives "fr_FR"), and "fr_FR" is followed by "fr".
QStringList WantedLanguages(const std::function<QString(const char*)>& environment);

// Where translations are looked for: "translations" beside the program (a build tree, a
// copied program), share/tintavo/translations beside its bin folder (any install prefix), then
// tintavo/translations in every data folder of the system ($XDG_DATA_HOME, $XDG_DATA_DIRS).
QStringList TranslationFolders();

// Installs on `app` the translation of the first wanted language that has one in `folders`,
// with Qt's own translation for that language when it is installed. English, wanted before
// any language with a translation, keeps the written texts. Returns the language chosen, or
// an empty text when nothing was installed.
QString InstallTranslations(QCoreApplication& app, const QStringList& wanted,
                            const QStringList& folders);

} // namespace tintavo
