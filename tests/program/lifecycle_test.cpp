// The main window's lifecycle against a sandboxed profile, registry hive and program folder:
// first activation, dropped files, closing, the update outcome and the "?" menu commands.
#include "../update/LoopbackServer.h"
#include "about/U_about.h"
#include "common/TestSandbox.h"
#include "files/C_WideDialogs.h"
#include "platform/ProgramPath.h"
#include "platform/Registry.h"
#include "platform/ShellLaunch.h"
#include "program/SessionEnd.h"
#include "program/U_MainDlg.h"
#include "services/U_TovikUtils.h"
#include "ui/U_MsgDlg.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSlider>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <csignal>

using namespace tintavo;
namespace fs = std::filesystem;

namespace {

// The version the build embeds into every program file that asks for it.
const std::string kOwnVersion = "1.8.0.16";
// The title names the product key, the data folder below the data home and the log file; Run and
// the checks build their paths from it.
const std::string kTitle = "Tintavo";

// The run log's messages, oldest first (the file holds them newest first).
std::vector<std::string> LogMessages(const fs::path& logFile) {
    // Each record ends in CRLF, and its message is what follows the second tab. If a line has no
    // tab, npos + 1 wraps to 0 and the second find also fails. If it has one tab, the second find
    // fails too, so the whole line is kept. For example, "d\tt\tStarting" gives "Starting".
    std::vector<std::string> messages;
    const std::string text = test::readFile(logFile);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(at, end - at);
        const std::size_t tab = line.find('\t', line.find('\t') + 1);
        messages.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
        // Skipping two characters passes the CRLF. After the last record, "at" reaches or passes
        // the size, so a trailing CRLF adds no empty message.
        at = end + 2;
    }
    // The file is newest first, so after the reversal index 0 is the first message of the run,
    // which the index-based checks rely on.
    std::reverse(messages.begin(), messages.end());
    return messages;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Every file below a folder with its content.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    // Errors end the walk without throwing, so a missing folder gives an empty map, and snapshots
    // can be compared even when the folder is gone.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file()) {
            // Keys are paths relative to the folder, so before and after snapshots compare file by
            // file on name and content.
            files[fs::relative(it->path(), folder).string()] = test::readFile(it->path());
        }
    }
    return files;
}

// The caller owns the returned data, and the tests keep it in a unique_ptr across both events.
QMimeData* FileDrop(const QStringList& names) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& name : names) {
        urls.append(QUrl::fromLocalFile(name));
    }
    data->setUrls(urls);
    return data;
}

// Both events are sent synchronously, so whatever the drop does is done when DropOn returns. The
// data stays the caller's.
void DropOn(QWidget* widget, QMimeData* data) {
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &drop);
}

// One run of the program in a sandbox: HOME and XDG folders, a program folder holding a
// link to this test program (so the version read is the embedded one), the update service
// on loopback, and message boxes and launches recorded instead of shown.
struct Run {
    test::TestSandbox sandbox;
    fs::path appFolder = sandbox.root() / "app";
    fs::path program = appFolder / "tintavo";
    // The optional members are emplaced in the constructor body, once the folder and link exist,
    // and each guard stays alive for the whole run.
    std::optional<platform::ScopedProgramPathOverride> programPath;
    std::vector<MessageBoxRequest> boxes;
    // This is the answer for boxes with buttons other than OK alone. It defaults to No, so an
    // update question never launches a download unless a test changes it.
    int answer = IdNo;
    std::optional<ScopedMessageBoxAnswerer> answerer;
    std::vector<std::string> launched;
    std::optional<platform::ScopedShellOpener> opener;
    // The server's body for every request is read through "this" when the request arrives, so a
    // test can change it between checks. The default is the embedded version, so the automatic
    // check finds nothing newer.
    std::string reply = kOwnVersion;
    std::unique_ptr<test::LoopbackServer> server;
    // Declared last, so the window is destroyed before the server, opener, answerer and path
    // override even without the destructor's reset.
    std::unique_ptr<TMainDlg> dlg;

    explicit Run(bool installed, bool serverUp = true) {
        fs::create_directories(appFolder);
        // The link points at the running test binary, so the program path the window sees lies
        // inside the sandbox while its version is the binary's embedded one.
        fs::create_symlink(fs::read_symlink("/proc/self/exe"), program);
        programPath.emplace(program.string());
        // Every box is recorded. A box with OK alone gets IdOk, and any other button set gets the
        // current value of answer, read at each call.
        answerer.emplace([this](const MessageBoxRequest& request) {
            boxes.push_back(request);
            return request.buttons == MsgOk ? int(IdOk) : answer;
        });
        opener.emplace([this](const std::string& target) {
            launched.push_back(target);
            return true;
        });
        // An installed run is marked by this desktop entry. Without it the start-up report says
        // "Portable : Yes", and with it "Portable : No".
        if (installed) {
            test::writeFile(sandbox.dataHome() / "applications/orvane-tintavo.desktop",
                            "[Desktop Entry]\nType=Application\nName=Orvane Tintavo 1.8\n");
        }
        std::string site;
        if (serverUp) {
            server = std::make_unique<test::LoopbackServer>([this](const std::string&) {
                return test::LoopbackServer::Reply("200 OK", reply);
            });
            site = server->base();
        } else {
            // With the server down, the site points at a loopback port nobody listens on, so the
            // check ends in a logged server error.
            site = "http://127.0.0.1:" + std::to_string(test::UnusedPort());
        }
        // The site is stored as WebSite under the product key. The update check and the menu pages
        // build their addresses from it, as the later checks against server->base() show.
        SetProductValue("WebSite", site);
    }

    ~Run() { dlg.reset(); } // the window goes before the seams it uses

    static void SetProductValue(const std::string& name, const std::string& value) {
        // The key is created first, so the value can be set in a fresh hive.
        const std::string key = ProductKeyPath(kTitle);
        platform::RegCreateKey(key);
        platform::RegSetValue(key, platform::RegValue::String(name, value));
    }

    fs::path dataFolder() const { return sandbox.dataHome() / "Orvane" / kTitle; }
    fs::path logFile() const { return dataFolder() / (kTitle + ".log"); }
    std::vector<std::string> log() const { return LogMessages(logFile()); }

    // Creates the window and activates the application, then waits for the automatic
    // update check to end.
    TMainDlg& start(const QStringList& commandLine = {"tintavo"}) {
        dlg = std::make_unique<TMainDlg>();
        // The command line is set before the activation, so the first activation already sees the
        // parameters it logs and loads.
        dlg->CommandLine = commandLine;
        activate();
        // The update menu item is disabled while a check runs, so its return marks the check's
        // end.
        waitForUpdateCheck();
        return *dlg;
    }

    void activate() {
        QEvent event(QEvent::ApplicationActivate);
        QApplication::sendEvent(qApp, &event);
    }

    bool waitForUpdateCheck() {
        // This returns false if the item is not enabled again within 15 seconds, and callers
        // verify that result.
        return QTest::qWaitFor([this] { return dlg->Checkforupdate1->isEnabled(); }, 15000);
    }
};

} // namespace

class LifecycleTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QCoreApplication::setApplicationName("Tintavo"); }

    // With no parameter, the first ten log lines are the start-up report in this order. The
    // program path is stored under the company key, and each channel's threshold starts at 40 with
    // zero differences.
    void startUpReportWithoutParameter() {
        Run run(false);
        TMainDlg& dlg = run.start();
        QCOMPARE(dlg.windowTitle(), QString::fromStdString("Tintavo v" + kOwnVersion));

        const std::vector<std::string> expected = {
            "Starting",
            run.program.string(),
            "Tintavo v" + kOwnVersion,
            "Windows : " + WindowsVersionText(),
            "64Bits : " + YesNoText(Is64BitWindows()),
            "Administrator : " + YesNoText(RunsAsAdministrator()),
            "Portable : Yes",
            "Check for update",
            "Self update check...",
            "Tintavo Update self check : Initialization",
        };
        const std::vector<std::string> log = run.log();
        QVERIFY(log.size() >= expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(log[i], expected[i]);
        }

        // The program path is recorded under the company key.
        const auto path =
            platform::RegReadValue(platform::RegRoot::CurrentUser, CompanyKeyPath(), kTitle);
        QVERIFY(path.has_value());
        QCOMPARE(path->data, run.program.string());

        // Starting state of the controls; nothing to render yet.
        for (const QSlider* slider : {dlg.dist_r, dlg.dist_g, dlg.dist_b}) {
            QCOMPARE(slider->value(), 40);
        }
        for (const QLabel* label : {dlg.distr_lbl, dlg.distg_lbl, dlg.distb_lbl}) {
            QCOMPARE(label->text(), QString("40"));
        }
        for (const QLabel* label : {dlg.diffr_lbl, dlg.diffg_lbl, dlg.diffb_lbl}) {
            QCOMPARE(label->text(), QString("0"));
        }
        QVERIFY(!dlg.RenderLock);
        QVERIFY(!dlg.RenderBitmap);
        QVERIFY(dlg.DroppedFiles && dlg.DroppedFiles->isEmpty());
        QVERIFY(dlg.Updater != nullptr);
    }

    // The first parameter is logged; a JPEG file it names loads once the activation is done,
    // anything else (a missing file, a folder, another kind of file) only shows in the log.
    void startUpParameterLoadsAJpegOrAPictureOfAnotherType() {
        // The parameter takes index 7, right after the seven report lines up to "Portable", and
        // only the first parameter is logged. QCOMPARE and QVERIFY return from the function they
        // are in, so they sit in a void lambda inside this helper, which returns a reference.
        const auto start = [](Run& run, const QString& parameter) -> TMainDlg& {
            TMainDlg& dlg = run.start({"tintavo", parameter, "second"});
            const std::vector<std::string> log = run.log();
            [&] {
                QCOMPARE(log.at(7), parameter.toStdString());
                QCOMPARE(log.at(8), std::string("Check for update"));
                QVERIFY(!Contains(log, "second"));
            }();
            return dlg;
        };
        {
            Run run(true);
            const QString picture = QString::fromStdString((run.sandbox.root() / "p.JPG").string());
            // The upper-case JPG extension is the first case here.
            QVERIFY(QImage(8, 8, QImage::Format_RGB32).save(picture, "JPEG"));
            TMainDlg& dlg = start(run, picture);
            QCOMPARE(run.log().at(6), std::string("Portable : No"));
            // The load comes after the activation, so the test waits for WorkFile instead of
            // checking it at once.
            QVERIFY(QTest::qWaitFor([&] { return !dlg.WorkFile.isEmpty(); }));
            QVERIFY(Contains(run.log(), "Loading : " + picture.toStdString()));
            QCOMPARE(dlg.filename_txt->text(), picture);
            QCOMPARE(dlg.PictureWidth, 8);
        }
        {
            // Any type a reader knows loads by its content, whatever the name says.
            Run run(true);
            const QString picture =
                QString::fromStdString((run.sandbox.root() / "picture.data").string());
            QVERIFY(QImage(8, 6, QImage::Format_RGB32).save(picture, "PNG"));
            TMainDlg& dlg = start(run, picture);
            QVERIFY(QTest::qWaitFor([&] { return !dlg.WorkFile.isEmpty(); }));
            // Even a PNG, named as data, becomes a working copy with the .jpg name in the data
            // folder, with its own width and height.
            QVERIFY(dlg.WorkFile.endsWith(QStringLiteral("Tintavo.jpg")));
            QCOMPARE(dlg.PictureWidth, 8);
            QCOMPARE(dlg.PictureHeight, 6);
        }
        // Each name gets a fresh run: "missing.jpg" is never made, "folder.jpg" is a directory and
        // "notes.txt" is plain text.
        for (const std::string name : {"missing.jpg", "folder.jpg", "notes.txt"}) {
            Run run(true);
            const fs::path path = run.sandbox.root() / name;
            if (name == "folder.jpg") {
                fs::create_directories(path);
            } else if (name == "notes.txt") {
                std::ofstream(path) << "Not a picture, whatever a reader makes of it.\n";
            }
            TMainDlg& dlg = start(run, QString::fromStdString(path.string()));
            // No event marks a load that never happens, so a short pause gives a deferred load
            // time to show before WorkFile is checked.
            QTest::qWait(20);
            QVERIFY2(dlg.WorkFile.isEmpty(), name.c_str());
            QVERIFY(!fs::exists(run.dataFolder() / "Tintavo.jpg"));
        }
    }

    // Where the desktop never activates the window, it prepares itself shortly after it is
    // shown; an activation later on does not run it again.
    void aWindowThatIsNeverActivatedIsPreparedAnyway() {
        // Returning true for every ApplicationActivate swallows it, as a desktop that never
        // activates the window would.
        struct NoActivation : QObject {
            bool eventFilter(QObject*, QEvent* event) override {
                return event->type() == QEvent::ApplicationActivate;
            }
        } desktop;
        Run run(false);
        run.dlg = std::make_unique<TMainDlg>();
        qApp->installEventFilter(&desktop); // after the window's own: it sees events first
        run.dlg->show();
        // The log file appearing shows the preparation ran with no activation at all.
        QVERIFY(QTest::qWaitFor([&] { return fs::exists(run.logFile()); }, 5000));
        QVERIFY(run.waitForUpdateCheck());
        QCOMPARE(run.dlg->dist_b->value(), 40);
        qApp->removeEventFilter(&desktop);
        // Once the filter is gone, a real activation must not run the preparation again, so
        // "Starting" appears exactly once.
        run.activate();
        const std::vector<std::string> log = run.log();
        QCOMPARE(std::count(log.begin(), log.end(), std::string("Starting")), 1);
    }

    // A registry that cannot be written (here its lock file is a folder, which no one can
    // open for writing, the superuser included) does not stop the start-up: the window is
    // prepared and logs the failure, and shows it once.
    void settingsThatCannotBeWrittenDoNotStopTheStartUp() {
        // The run happens both with and without a settings file beside the program. The box names
        // the first value that failed: "a" from the file when it exists, the title otherwise.
        for (const bool withSettingsFile : {true, false}) {
            Run run(false);
            if (withSettingsFile) {
                test::writeFile(run.appFolder / "settings.ini", "[Settings]\r\na=1\r\n");
            }
            // The lock lies next to the user hive. An older lock is removed first, so
            // create_directory can make the folder in its place.
            const fs::path lock =
                fs::path(platform::UserHivePath()).parent_path() / "registry.lock";
            fs::remove(lock);
            fs::create_directory(lock);
            // The box comes once the start-up is done: the report logged, the update check
            // started, the thresholds set.
            bool startedBeforeTheBox = false;
            // This answerer replaces Run's own. At the moment the box is asked, it records whether
            // the report, the update check and the thresholds were already done.
            run.answerer.emplace([&](const MessageBoxRequest& request) {
                run.boxes.push_back(request);
                startedBeforeTheBox = Contains(run.log(), "Check for update") && run.dlg &&
                                      run.dlg->distb_lbl->text() == "40";
                return int(IdOk);
            });
            TMainDlg& dlg = run.start();
            QVERIFY(startedBeforeTheBox);
            const std::string first = withSettingsFile ? "a" : kTitle;
            QCOMPARE(run.boxes.size(), std::size_t(1));
            QCOMPARE(run.boxes[0].text, "Echec à la définition des données pour '" + first + "'");
            QCOMPARE(run.boxes[0].icon, MsgIcon::Error);
            QVERIFY(dlg.instructions_lbl->text().startsWith("\r\nStep 1"));
            const std::vector<std::string> log = run.log();
            QCOMPARE(log.at(0), std::string("Starting"));
            QVERIFY(Contains(log, "Echec à la définition des données pour '" + kTitle + "'"));
            // The failure for "a" is logged only when the settings file exists.
            QCOMPARE(Contains(log, "Echec à la définition des données pour 'a'"), withSettingsFile);
            QVERIFY(Contains(log, "Check for update"));
            QCOMPARE(dlg.distb_lbl->text(), QString("40"));
            QVERIFY(dlg.DroppedFiles != nullptr);
            QVERIFY(dlg.Updater != nullptr);
            QVERIFY(dlg.windowTitle().startsWith("Tintavo v"));
        }
    }

    void activationRunsOnce() {
        Run run(false);
        // Two more activations after start must add no log lines, and the 50 ms pause lets any
        // queued work run before the count.
        run.start();
        const std::size_t lines = run.log().size();
        run.activate();
        run.activate();
        QTest::qWait(50);
        const std::vector<std::string> log = run.log();
        QCOMPARE(log.size(), lines);
        QCOMPARE(std::count(log.begin(), log.end(), std::string("Starting")), 1);
    }

    void dropsLoadAFirstPictureOfAnyTypeRead() {
        Run run(false);
        TMainDlg& dlg = run.start();
        const fs::path folder = run.sandbox.root() / "pictures";
        fs::create_directories(folder);
        const QString upper = QString::fromStdString((folder / "UPPER.JPG").string());
        const QString mixed = QString::fromStdString((folder / "mixed.JPeg").string());
        const QString png = QString::fromStdString((folder / "picture.png").string());
        QImage picture(16, 12, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(upper, "JPEG"));
        QVERIFY(picture.save(mixed, "JPEG"));
        QVERIFY(picture.save(png, "PNG"));

        // A file that no reader knows and whose name is no JPEG's is left alone.
        const QString notes = QString::fromStdString((folder / "notes.txt").string());
        std::ofstream((folder / "notes.txt").string()) << "Not a picture at all.\n";
        // Only the first file of a drop is tried: with the text file first, the JPEG behind it is
        // not loaded either.
        std::unique_ptr<QMimeData> data(FileDrop({notes, upper}));
        DropOn(&dlg, data.get());
        QVERIFY(dlg.WorkFile.isEmpty());
        // The dropped list is emptied after every drop, whether or not something loaded.
        QVERIFY(dlg.DroppedFiles->isEmpty());
        QVERIFY(!Contains(run.log(), "Loading : " + upper.toStdString()));

        // A picture of another type loads as a JPEG does.
        data.reset(FileDrop({png, upper}));
        DropOn(&dlg, data.get());
        QVERIFY(dlg.DroppedFiles->isEmpty());
        QVERIFY(Contains(run.log(), "Loading : " + png.toStdString()));
        QCOMPARE(dlg.PictureWidth, 16);

        data.reset(FileDrop({upper, png}));
        DropOn(dlg.filename_txt, data.get()); // a drop on the edit reaches the window
        QVERIFY(dlg.DroppedFiles->isEmpty());
        QVERIFY(Contains(run.log(), "Loading : " + upper.toStdString()));
        // The working copy is written into the data folder, and the edit shows the dropped file's
        // path.
        QVERIFY(fs::exists(run.dataFolder() / "Tintavo.jpg"));
        QCOMPARE(dlg.filename_txt->text(), upper);

        // The mixed-case "JPeg" extension loads as well.
        data.reset(FileDrop({mixed}));
        DropOn(&dlg, data.get());
        QVERIFY(Contains(run.log(), "Loading : " + mixed.toStdString()));
        QVERIFY(dlg.DroppedFiles->isEmpty());

        // After destruction the window takes no more drops.
        dlg.FormDestroy();
        // FormDestroy releases the dropped list. A later drop then adds no log line, so the window
        // ignores it.
        QVERIFY(!dlg.DroppedFiles);
        const std::size_t lines = run.log().size();
        data.reset(FileDrop({upper}));
        DropOn(&dlg, data.get());
        QCOMPARE(run.log().size(), lines);
    }

    // A portable close moves the product's string values into settings.ini beside the program,
    // then removes the product key, the company value and the data folder. Another program's key,
    // company value and log must survive, and no box is shown.
    void portableCloseLeavesOnlyTheSettingsFile() {
        Run run(false);
        Run::SetProductValue("Colour", "red");
        platform::RegSetValue(ProductKeyPath(kTitle), platform::RegValue::DWord("Count", 3));
        // Another program of the maker, whose entries must survive.
        platform::RegCreateKey(ProductKeyPath("Other"));
        platform::RegSetValue(ProductKeyPath("Other"), platform::RegValue::String("a", "b"));
        platform::RegSetValue(CompanyKeyPath(), platform::RegValue::String("Other", "/opt/o"));
        test::writeFile(run.sandbox.dataHome() / "Orvane/Other/Other.log", "kept");

        TMainDlg& dlg = run.start();
        dlg.show();
        QVERIFY(dlg.close());

        QVERIFY(!fs::exists(run.dataFolder()));
        QCOMPARE(test::readFile(run.sandbox.dataHome() / "Orvane/Other/Other.log"),
                 std::string("kept"));
        const std::string ini = test::readFile(run.appFolder / "settings.ini");
        QVERIFY(ini.find("[Settings]") != std::string::npos);
        QVERIFY(ini.find("Colour=red") != std::string::npos);
        // The WebSite value that Run stored travels like the others.
        QVERIFY(ini.find("WebSite=" + run.server->base()) != std::string::npos);
        QVERIFY(ini.find("Count") == std::string::npos); // only string values travel

        QVERIFY(!platform::RegKeyExists(platform::RegRoot::CurrentUser, ProductKeyPath(kTitle)));
        QVERIFY(!platform::RegReadValue(platform::RegRoot::CurrentUser, CompanyKeyPath(), kTitle));
        QVERIFY(platform::RegReadValue(platform::RegRoot::CurrentUser, CompanyKeyPath(), "Other"));
        QVERIFY(
            platform::RegReadValue(platform::RegRoot::CurrentUser, ProductKeyPath("Other"), "a"));
        QVERIFY(run.boxes.empty());
    }

    // With nothing else from the maker, the close removes the maker's folder below the data home
    // and the user hive file itself, keeping only settings.ini.
    void portableCloseAloneLeavesNoTrace() {
        Run run(false);
        TMainDlg& dlg = run.start();
        dlg.show();
        QVERIFY(dlg.close());
        QVERIFY(!fs::exists(run.sandbox.dataHome() / "Orvane"));
        QVERIFY(!fs::exists(platform::UserHivePath()));
        QVERIFY(fs::exists(run.appFolder / "settings.ini"));
    }

    void portableCloseKeepsTheWindowWhenTheSettingsCannotBeWritten() {
        Run run(false);
        // A directory at the settings file's path makes the export fail. The close then returns
        // false, the window stays visible and one box names the path with a full stop.
        fs::create_directories(run.appFolder / "settings.ini"); // a folder cannot be written
        TMainDlg& dlg = run.start();
        dlg.show();
        QVERIFY(!dlg.close());
        QVERIFY(dlg.isVisible());
        QCOMPARE(run.boxes.size(), std::size_t(1));
        QCOMPARE(run.boxes[0].text,
                 "Impossible d'écrire dans " + (run.appFolder / "settings.ini").string() + ".");
        // The steps after the export did not run.
        QVERIFY(platform::RegKeyExists(platform::RegRoot::CurrentUser, ProductKeyPath(kTitle)));

        // The next attempt runs every step again.
        fs::remove(run.appFolder / "settings.ini");
        // With the directory gone, the retry writes the file and removes the product key.
        QVERIFY(dlg.close());
        QVERIFY(!platform::RegKeyExists(platform::RegRoot::CurrentUser, ProductKeyPath(kTitle)));
    }

    // The program folder holds the working files when no data folder can be made: the close
    // takes the run's three files away and leaves everything else there.
    void portableCloseSparesAProgramFolderUsedAsDataFolder() {
        // XDG_DATA_HOME points at a regular file, so no data folder can be made below it, and the
        // log lands in the program folder instead.
        Run run(false);
        test::writeFile(run.sandbox.root() / "not-a-folder", "x");
        run.sandbox.setEnv("XDG_DATA_HOME", (run.sandbox.root() / "not-a-folder").string());
        test::writeFile(run.appFolder / "readme.txt", "mine");
        TMainDlg& dlg = run.start();
        QVERIFY(fs::exists(run.appFolder / "Tintavo.log"));
        const fs::path picture = run.sandbox.root() / "in.jpg";
        const fs::path exported = run.sandbox.root() / "out.jpg";
        QVERIFY(QImage(8, 8, QImage::Format_RGB32).save(QString::fromStdString(picture), "JPEG"));
        dlg.LoadPicture(QString::fromStdString(picture.string()));
        // The save dialog's answerer returns the export path without showing anything. The scope
        // guard clears it on every way out, including a QVERIFY return.
        TWideOpenDialog::SetAnswerer(
            [&](const TWideOpenDialog&) { return QString::fromStdString(exported.string()); });
        const auto noAnswerer = qScopeGuard([] { TWideOpenDialog::SetAnswerer({}); });
        dlg.save_btnClick();
        // Saving leaves Tintavo_save.jpg beside the working copy and the log.
        for (const char* name : {"Tintavo.jpg", "Tintavo_save.jpg", "Tintavo.log"}) {
            QVERIFY2(fs::exists(run.appFolder / name), name);
        }
        dlg.show();
        QVERIFY(dlg.close());
        // The close removes exactly those three. The readme, the program link, settings.ini and
        // the exported picture outside the folder remain.
        for (const char* name : {"Tintavo.jpg", "Tintavo_save.jpg", "Tintavo.log"}) {
            QVERIFY2(!fs::exists(run.appFolder / name), name);
        }
        QCOMPARE(test::readFile(run.appFolder / "readme.txt"), std::string("mine"));
        QVERIFY(fs::exists(run.program));
        QVERIFY(fs::exists(run.appFolder / "settings.ini"));
        QVERIFY(fs::exists(exported));
    }

    // SIGTERM, SIGHUP and SIGINT close the window the normal way, also while the chooser is
    // open; a portable copy then leaves nothing in the home folder, not even the chooser's
    // state.
    void sessionEndSignalsCloseTheWindowNormally() {
        // The handlers in place before the test are saved, so the test can check each TSessionEnd
        // restores them and can put them back at the end after the ignored case.
        constexpr std::array<int, 3> watched = {SIGTERM, SIGHUP, SIGINT};
        std::array<struct sigaction, watched.size()> before{};
        for (std::size_t i = 0; i < watched.size(); ++i) {
            ::sigaction(watched[i], nullptr, &before[i]);
        }
        {
            Run run(false);
            // The chooser's state would go to this very home.
            QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                               QString::fromStdString(run.sandbox.configHome().string()));
            // This lists file names below the sandbox home. Every name after the close must
            // already have existed at the start.
            const auto home = [&] {
                std::set<std::string> files;
                for (const auto& [name, content] : Snapshot(run.sandbox.home())) {
                    files.insert(name);
                }
                return files;
            };
            const std::set<std::string> atStart = home();
            TMainDlg& dlg = run.start();
            const TSessionEnd sessionEnd(&dlg);
            dlg.show();
            bool chooserShown = false;
            // The timer fires inside the modal chooser's own event loop: it records that a modal
            // widget is up, then raises SIGTERM.
            QTimer::singleShot(100, [&] {
                chooserShown = QApplication::activeModalWidget() != nullptr;
                ::raise(SIGTERM);
            });
            dlg.load_btnClick(); // the real chooser, until the signal closes it
            QVERIFY(chooserShown);
            QVERIFY(QTest::qWaitFor([&] { return !dlg.isVisible(); }, 5000));
            QVERIFY(!fs::exists(run.dataFolder()));
            QVERIFY(
                !platform::RegKeyExists(platform::RegRoot::CurrentUser, ProductKeyPath(kTitle)));
            for (const std::string& file : home()) {
                QVERIFY2(atStart.count(file) == 1, file.c_str());
            }
        }
        // Installed runs for SIGHUP and SIGINT: each closes the window, and "Closing Tintavo" is
        // the last log line.
        for (const int number : {SIGHUP, SIGINT}) {
            Run run(true);
            TMainDlg& dlg = run.start();
            const TSessionEnd sessionEnd(&dlg);
            dlg.show();
            ::raise(number);
            QVERIFY(QTest::qWaitFor([&] { return !dlg.isVisible(); }, 5000));
            QCOMPARE(run.log().back(), std::string("Closing Tintavo"));
        }
        // The signals are the process's own again.
        for (std::size_t i = 0; i < watched.size(); ++i) {
            struct sigaction after {};
            ::sigaction(watched[i], nullptr, &after);
            // Once every TSessionEnd has gone out of scope, each handler compares equal to the one
            // saved at the start.
            QVERIFY(after.sa_handler == before[i].sa_handler);
        }
        // Started with the signals ignored (nohup, a background job): they stay ignored, and the
        // window stays open when the terminal goes.
        for (const int number : watched) {
            // The signals are set to SIG_IGN before the run, so the session-end watcher starts
            // with them ignored.
            std::signal(number, SIG_IGN);
        }
        {
            Run run(false);
            TMainDlg& dlg = run.start();
            const TSessionEnd sessionEnd(&dlg);
            dlg.show();
            for (const int number : watched) {
                struct sigaction now {};
                ::sigaction(number, nullptr, &now);
                // Each signal is still ignored with the watcher in place, so raising it does
                // nothing. After 200 ms the window is still visible and the data folder still
                // exists.
                QVERIFY(now.sa_handler == SIG_IGN);
                ::raise(number);
            }
            QTest::qWait(200);
            QVERIFY(dlg.isVisible());
            QVERIFY(fs::exists(run.dataFolder()));
            // The window is then closed by hand, so the run cleans up as usual.
            QVERIFY(dlg.close());
        }
        // The saved dispositions go back, so SIG_IGN does not stay with the process after this
        // test.
        for (std::size_t i = 0; i < watched.size(); ++i) {
            ::sigaction(watched[i], &before[i], nullptr);
        }
    }

    void installedCloseChangesNothingButTheLog() {
        Run run(true);
        TMainDlg& dlg = run.start();
        // The whole sandbox is snapshotted around an installed close. Apart from the log file,
        // which must exist afterwards, nothing may differ, and no settings.ini may appear.
        auto before = Snapshot(run.sandbox.root());
        dlg.show();
        dlg.Close1->trigger(); // Ctrl+Q closes exactly as the close box does
        QVERIFY(!dlg.isVisible());
        auto after = Snapshot(run.sandbox.root());
        const std::string logKey = fs::relative(run.logFile(), run.sandbox.root()).string();
        QVERIFY(after.count(logKey) == 1);
        before.erase(logKey);
        after.erase(logKey);
        QVERIFY(before == after);
        QCOMPARE(run.log().back(), std::string("Closing Tintavo"));
        QVERIFY(!fs::exists(run.appFolder / "settings.ini"));
    }

    void updateOutcomes_data() {
        // Each row gives the server's reply, whether the server is up, a prefix some log line must
        // start with, and whether a question box is expected.
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("serverUp");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<bool>("asked");
        QTest::addRow("new version")
            << "1.8.0.17" << true << "New version of Tintavo is detected" << true;
        QTest::addRow("up to date")
            << "1.8.0.16" << true << "Tintavo is already up to date." << false;
        // A reply with a trailing CRLF counts as up to date, not as the newer version.
        QTest::addRow("line break cuts the last part")
            << "1.8.0.17\r\n"
            << true << "Tintavo is already up to date." << false;
        QTest::addRow("invalid reply")
            << "<html>oops</html>" << true << "Tintavo Update self check : Server replied 0.0.0.0"
            << false;
        // The empty reply is never served, since the server is down. Only the start of the error
        // line is checked, because its detail follows the parenthesis.
        QTest::addRow("unreachable")
            << "" << false << "Tintavo Update self check : Server error (" << false;
    }

    // The automatic check at start-up: a new version is asked about, anything else is only
    // logged, and the menu item comes back in every case.
    void updateOutcomes() {
        QFETCH(QString, reply);
        QFETCH(bool, serverUp);
        QFETCH(QString, logged);
        QFETCH(bool, asked);
        Run run(false, serverUp);
        run.reply = reply.toStdString();
        TMainDlg& dlg = run.start();
        QVERIFY(dlg.Checkforupdate1->isEnabled());
        QVERIFY(!dlg.QuietUpdateCheck);
        const std::vector<std::string> log = run.log();
        QVERIFY2(std::any_of(log.begin(), log.end(),
                             [&](const std::string& line) {
                                 // rfind with position 0 only matches at the start, so this is a
                                 // starts-with test.
                                 return line.rfind(logged.toStdString(), 0) == 0;
                             }),
                 qPrintable(logged));
        if (asked) {
            QCOMPARE(run.boxes.size(), std::size_t(1));
            QCOMPARE(run.boxes[0].text, std::string("A new version of Tintavo is available. Do "
                                                    "you want to download update now ?"));
            QCOMPARE(run.boxes[0].caption, std::string("Question"));
            QCOMPARE(run.boxes[0].buttons, int(MsgYesNo));
            QVERIFY(run.launched.empty()); // answered No
        } else {
            QVERIFY(run.boxes.empty());
        }
        if (!serverUp) {
            // With the server down, the error is the last line logged.
            QVERIFY(log.back().rfind("Tintavo Update self check : Server error (", 0) == 0);
        }
    }

    void manualChecksShowTheOutcome() {
        Run run(false);
        TMainDlg& dlg = run.start();
        QVERIFY(run.boxes.empty()); // the automatic check stays quiet

        // The item turns disabled while the manual check runs. A second click in that time starts
        // no request, so the server has seen two requests: the automatic check and one manual.
        dlg.Checkforupdate1->trigger(); // Ctrl+G
        QVERIFY(!dlg.Checkforupdate1->isEnabled());
        dlg.Checkforupdate1Click(); // a running check is not started twice
        QVERIFY(run.waitForUpdateCheck());
        QCOMPARE(run.boxes.size(), std::size_t(1));
        QCOMPARE(run.boxes[0].text, std::string("Tintavo is already up to date."));
        QCOMPARE(run.boxes[0].caption, std::string("Tintavo"));
        // A manual check that finds nothing newer shows the up-to-date text with no icon, under
        // the program caption.
        QCOMPARE(run.boxes[0].icon, MsgIcon::None);
        QCOMPARE(run.server->requests().size(), std::size_t(2));

        // A newer version, answered Yes, opens the download page.
        run.reply = "1.9";
        // "1.9" is newer than the embedded version. With Yes as the answer, the download page on
        // the stored site is opened.
        run.answer = IdYes;
        dlg.Checkforupdate1->trigger();
        QVERIFY(run.waitForUpdateCheck());
        QCOMPARE(run.boxes.size(), std::size_t(2));
        QCOMPARE(run.launched, std::vector<std::string>{run.server->base() + "/?download"});

        // A failed manual check shows nothing.
        run.reply = "";
        dlg.Checkforupdate1->trigger();
        QVERIFY(run.waitForUpdateCheck());
        QCOMPARE(run.boxes.size(), std::size_t(2));
    }

    void menuCommandsLaunchTheirPages() {
        Run run(false);
        TMainDlg& dlg = run.start();
        const std::string site = run.server->base();
        // Each command hands its target to the recorded opener in trigger order: two pages under
        // the stored site, then the log file's path.
        dlg.ChangeLog1->trigger();
        dlg.BugreportFeaturerequestKnownissues1->trigger();
        dlg.Openlogfile1->trigger();
        const std::vector<std::string> expected = {
            site + "/bugs/changelog_page.php?project_id=13",
            site + "/bugs/view_all_bug_page.php?project_id=13",
            run.logFile().string(),
        };
        QCOMPARE(run.launched, expected);

        TAboutDlg about(&dlg);
        bool shown = false;
        // The zero timer fires once an event loop turns, which the About command's dialog loop
        // provides. It records that the dialog is visible and ends it with OK.
        QTimer::singleShot(0, &about, [&] {
            shown = about.isVisible();
            about.ok_btn->click();
        });
        dlg.About1->trigger();
        QVERIFY(shown);
        QCOMPARE(about.windowTitle(), QString("About Tintavo"));
    }
};

int main(int argc, char* argv[]) {
    // The process-wide sandbox exists before the application is built, so the application starts
    // under the sandboxed environment, and each Run then makes its own.
    test::TestSandbox sandbox;
    QApplication app(argc, argv);
    LifecycleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "lifecycle_test.moc"
