// The window in the user's language: the language chosen from the environment, every
// translation complete with its placeholders, the written texts kept in English and for the
// run log in every language.

#include "program/Translations.h"
#include "common/TestConfig.h"
#include "common/TestSandbox.h"
#include "files/C_WideDialogs.h"
#include "platform/ProgramPath.h"
#include "program/U_MainDlg.h"
#include "services/U_Log.h"
#include "services/U_TovikUtils.h"
#include "ui/ErrorReport.h"
#include "ui/U_MsgDlg.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

#include <map>
#include <memory>

using namespace tintavo;

namespace {

const QStringList Languages{QStringLiteral("de"), QStringLiteral("es"), QStringLiteral("fr"),
                            QStringLiteral("it")};

QString TranslationsFolder() {
    return QStringLiteral(TINTAVO_BINARY_DIR "/program/translations");
}

struct Message {
    QString Context;
    QString Source;
    QString Translation;
    bool Finished = true;
};

// The text of a source or translation element: characters, with the control characters the
// format writes as <byte value="xd"/>.
QString ReadText(QXmlStreamReader& xml) {
    QString text;
    const auto element = xml.name().toString();
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isCharacters()) {
            text += xml.text();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("byte")) {
            const QString value = xml.attributes().value(QLatin1String("value")).toString();
            text += QChar(value.mid(1).toUShort(nullptr, 16));
        } else if (xml.isEndElement() && xml.name() == element) {
            break;
        }
    }
    return text;
}

// The messages of a .ts file as written in the repository.
QList<Message> ReadTs(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QList<Message> messages;
    QXmlStreamReader xml(&file);
    QString context;
    Message current;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) {
            continue;
        }
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            current = Message{context, {}, {}, true};
        } else if (xml.name() == QLatin1String("source")) {
            current.Source = ReadText(xml);
        } else if (xml.name() == QLatin1String("translation")) {
            const auto type = xml.attributes().value(QLatin1String("type"));
            current.Finished = type.isEmpty();
            current.Translation = ReadText(xml);
            messages.append(current);
        }
    }
    return messages;
}

// The placeholders of a text, counted: %1 to %99, %L1, %n.
std::map<QString, int> Placeholders(const QString& text) {
    static const QRegularExpression marker(QStringLiteral("%(L?\\d{1,2}|n)"));
    std::map<QString, int> found;
    for (const QRegularExpressionMatch& m : marker.globalMatch(text)) {
        ++found[m.captured()];
    }
    return found;
}

// Takes every translator off the application again.
void RemoveTranslations() {
    for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
        delete translator; // a deleted translator leaves the application
    }
}

} // namespace

class TranslationsTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { RemoveTranslations(); }

    void languagesComeFromTheLocaleOfMessages() {
        const auto wanted = [](std::map<std::string, QString> env) {
            return WantedLanguages([&env](const char* name) { return env[name]; });
        };
        QCOMPARE(wanted({{"LANG", "fr_FR.UTF-8"}}), (QStringList{"fr_FR", "fr"}));
        QCOMPARE(wanted({{"LANG", "de_AT.UTF-8@euro"}}), (QStringList{"de_AT", "de"}));
        // LC_ALL before LC_MESSAGES before LANG.
        QCOMPARE(wanted({{"LANG", "fr_FR.UTF-8"}, {"LC_MESSAGES", "it_IT.UTF-8"}}),
                 (QStringList{"it_IT", "it"}));
        QCOMPARE(wanted({{"LC_ALL", "es_ES.UTF-8"}, {"LC_MESSAGES", "it_IT.UTF-8"}}),
                 (QStringList{"es_ES", "es"}));
        // LANGUAGE first, but only under a real locale.
        QCOMPARE(wanted({{"LANGUAGE", "it:de_DE"}, {"LANG", "en_GB.UTF-8"}}),
                 (QStringList{"it", "de_DE", "de", "en_GB", "en"}));
        QCOMPARE(wanted({{"LANGUAGE", "fr"}, {"LC_ALL", "C.UTF-8"}, {"LANG", "fr_FR.UTF-8"}}),
                 QStringList{});
        QCOMPARE(wanted({{"LANGUAGE", "fr"}}), QStringList{});
        QCOMPARE(wanted({{"LANG", "POSIX"}}), QStringList{});
    }

    void everyTranslationIsCompleteWithItsPlaceholders() {
        for (const QString& language : Languages) {
            const QList<Message> messages =
                ReadTs(QStringLiteral(TINTAVO_SOURCE_DIR "/i18n/tintavo_") + language + ".ts");
            QVERIFY2(messages.size() > 50, qPrintable(language));
            QTranslator translator;
            QVERIFY2(translator.load(QStringLiteral("tintavo_") + language, TranslationsFolder()),
                     qPrintable(language));
            for (const Message& m : messages) {
                const QString where = language + u' ' + m.Context + QStringLiteral(": ") + m.Source;
                QVERIFY2(m.Finished && !m.Translation.isEmpty(), qPrintable(where));
                QCOMPARE(translator.translate(m.Context.toUtf8().constData(),
                                              m.Source.toUtf8().constData()),
                         m.Translation);
                QVERIFY2(Placeholders(m.Source) == Placeholders(m.Translation), qPrintable(where));
                // A line break of the source is one of the translation too.
                QCOMPARE(m.Translation.count(u'\n'), m.Source.count(u'\n'));
            }
        }
    }

    void theWindowSpeaksTheChosenLanguageAndTheLogStaysWritten() {
        test::TestSandbox sandbox;
        const platform::ScopedProgramPathOverride program((sandbox.root() / "tintavo").string());
        std::vector<MessageBoxRequest> asked;
        const ScopedMessageBoxAnswerer boxes([&asked](const MessageBoxRequest& r) {
            asked.push_back(r);
            return int(IdOk);
        });

        // English, and a language without a translation, keep every written text.
        for (const QString& language : {QStringLiteral("en_US"), QStringLiteral("pt_BR")}) {
            QCOMPARE(InstallTranslations(*qApp, {language}, {TranslationsFolder()}), QString());
            TMainDlg english;
            QCOMPARE(english.load_btn->text(), QStringLiteral("Load"));
            QCOMPARE(english.GroupBox3->title(), QStringLiteral("Central Color (CC)"));
            QCOMPARE(english.File1->title(), QStringLiteral("File"));
            QCOMPARE(english.instructions_lbl->text().section(u'\n', 1, 1),
                     QStringLiteral("Step 1 : Load your picture\r"));
        }
        // English wanted before French wins.
        QCOMPARE(InstallTranslations(*qApp, {"en", "fr"}, {TranslationsFolder()}), QString());

        QCOMPARE(InstallTranslations(*qApp, {"fr_FR", "fr"},
                                     {sandbox.root().c_str(), TranslationsFolder()}),
                 QStringLiteral("fr"));
        TMainDlg french;
        french.AppEvt->OnActivate = nullptr;
        french.RunLog =
            std::make_unique<TTovikLog>((sandbox.root() / "test.log").string(), false, 10000);
        QCOMPARE(french.load_btn->text(), QStringLiteral("Charger"));
        QCOMPARE(french.GroupBox3->title(), QStringLiteral("Couleur centrale (CC)"));
        QCOMPARE(french.instructions_lbl->text().section(u'\n', 1, 1),
                 QStringLiteral("Étape 1 : chargez votre image\r"));

        // A file that is no picture: the box in French, the log as written.
        test::writeFile(sandbox.root() / "not-a-picture.jpg", "not a picture");
        french.LoadPicture(QString::fromStdString((sandbox.root() / "not-a-picture.jpg").string()));
        QCOMPARE(asked.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(asked[0].text),
                 QStringLiteral("Impossible de charger le fichier"));
        QCOMPARE(QString::fromStdString(french.RunLog->Lines().front()).section(u'\t', -1),
                 QStringLiteral("Unable to load file"));

        // The settings store's own messages stay in the French they are written in.
        asked.clear();
        RunHandler([] { throw SettingsFileError("Impossible d'écrire dans /x/settings.ini"); });
        QCOMPARE(asked.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(asked[0].text),
                 QStringLiteral("Impossible d'écrire dans /x/settings.ini."));

        // Qt's own texts come with it where Qt's translations are installed.
        if (QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_fr.qm")) {
            QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"),
                     QStringLiteral("Annuler"));
        }
    }
};

QTEST_MAIN(TranslationsTest)
#include "TranslationsTest.moc"
