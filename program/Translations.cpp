/*
 * Turns the locale environment into an ordered list of wanted languages, lists the folders that
 * may hold catalogues, and installs the first catalogue found. WantedLanguages normalises each
 * entry through LanguageOf and Append, which keep the list free of duplicates. InstallTranslations
 * walks the languages in the outer loop and the folders in the inner one, so a more wanted
 * language beats an earlier folder. The environment is read through the function passed in, so
 * callers choose where its values come from.
 */
#include "program/Translations.h"

#include "platform/ProgramPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStandardPaths>
#include <QTranslator>

#include <memory>

namespace tintavo {

namespace {

// "fr_FR.UTF-8@euro" -> "fr_FR"; "C" and "POSIX" (with any codeset) -> nothing.
QString LanguageOf(QString entry) {
    entry = entry.section(u'@', 0, 0).section(u'.', 0, 0).trimmed();
    if (entry == QLatin1String("C") || entry == QLatin1String("POSIX")) {
        return {};
    }
    return entry;
}

void Append(QStringList& list, const QString& entry) {
    const QString language = LanguageOf(entry);
    if (language.isEmpty()) {
        return;
    }
    // The full form comes first, then the bare language, each only once: "fr_FR" then "fr_CA"
    // gives fr_FR, fr, fr_CA, and a bare "fr" adds itself once.
    for (const QString& form : {language, language.section(u'_', 0, 0)}) {
        if (!list.contains(form)) {
            list.append(form);
        }
    }
}

} // namespace

QStringList WantedLanguages(const std::function<QString(const char*)>& environment) {
    QString messages;
    // The first variable that is not empty wins: an empty LC_ALL falls through to LC_MESSAGES.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        messages = environment(name);
        if (!messages.isEmpty()) {
            break;
        }
    }
    QStringList wanted;
    // An unset or C locale empties the list even when LANGUAGE is set: LANG=C with LANGUAGE=fr
    // asks for nothing.
    if (LanguageOf(messages).isEmpty()) {
        return wanted;
    }
    for (const QString& entry : environment("LANGUAGE").split(u':', Qt::SkipEmptyParts)) {
        Append(wanted, entry);
    }
    Append(wanted, messages);
    return wanted;
}

QStringList TranslationFolders() {
    const QString program =
        QFileInfo(QFile::decodeName(QByteArray::fromStdString(platform::ProgramFilePath())))
            .absolutePath();
    QStringList folders{
        program + QStringLiteral("/translations"),
        QDir::cleanPath(program + QStringLiteral("/../share/tintavo/translations"))};
    for (const QString& data :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString folder = data + QStringLiteral("/tintavo/translations");
        if (!folders.contains(folder)) {
            folders.append(folder);
        }
    }
    return folders;
}

QString InstallTranslations(QCoreApplication& app, const QStringList& wanted,
                            const QStringList& folders) {
    for (const QString& language : wanted) {
        // The written texts are English.
        if (language == QLatin1String("en") || language.startsWith(QLatin1String("en_"))) {
            return {};
        }
        for (const QString& folder : folders) {
            // The exact file: QTranslator's own fallback from "fr_FR" to "fr" would hide which
            // language was found, and the wanted list already holds both.
            const QString file =
                folder + QStringLiteral("/tintavo_") + language + QStringLiteral(".qm");
            // Held by unique_ptr, so a file that fails to load frees its translator on continue.
            auto own = std::make_unique<QTranslator>();
            if (!QFileInfo(file).isFile() || !own->load(file)) {
                continue;
            }
            // The application owns its translators.
            own->setParent(&app);
            QCoreApplication::installTranslator(own.release());
            auto qt = std::make_unique<QTranslator>();
            // Qt's catalogue goes by the bare language (fr_FR loads qtbase_fr); when it is
            // missing, the own translation is still installed and its language returned.
            if (qt->load(QStringLiteral("qtbase_") + language.section(u'_', 0, 0),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
                qt->setParent(&app);
                QCoreApplication::installTranslator(qt.release());
            }
            return language;
        }
    }
    return {};
}

} // namespace tintavo
