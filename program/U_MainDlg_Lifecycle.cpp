// The main window's lifecycle: first activation, dropped files, closing, the update
// outcome and the "?" menu commands.

#include "program/U_MainDlg.h"

#include "about/U_about.h"
#include "engine/core/TBitmap32.h"
#include "files/PictureFiles.h"
#include "files/U_DragDrop.h"
#include "platform/AsciiText.h"
#include "platform/PathUtils.h"
#include "platform/ProgramPath.h"
#include "program/IntegerField.h"
#include "program/SelectionHistory.h"
#include "program/TApplication.h"
#include "services/RecentFiles.h"
#include "services/U_Log.h"
#include "services/U_TovikUtils.h"
#include "ui/U_MsgDlg.h"
#include "update/U_ZelkFct.h"
#include "update/U_Zelk_Lite.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QScopeGuard>
#include <QSlider>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace tintavo {

namespace {

std::string Title() {
    return ApplicationTitle;
}

// Delivers the update check's completion through the event loop of the GUI thread.
class EventLoopPoster : public IZelkPoster {
public:
    void Post(std::function<void()> task) override {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                  Qt::QueuedConnection);
    }
};

EventLoopPoster& UpdatePoster() {
    static EventLoopPoster poster; // outlives every update-check client
    return poster;
}

} // namespace

void TMainDlg::AppEvtActivate() {
    // Unbound first, so that a window shown below cannot run it a second time.
    AppEvt->OnActivate = nullptr;

    const std::string title = Title();
    const std::string program = platform::ProgramFilePath();

    // A value that cannot be written must not stop the start-up.
    try {
        RecordProgramPath(title, program);
    } catch (const RegistryError& error) {
        ReportSettingsFailure(error);
    }

    setWindowTitle(QString::fromStdString(title + " v" + GetFileVersionText(program)));

    StartRunLog(title, program);
    ResetSelectionControls();
    RenderLock = false;
    process_btnClick();
    History->Clear(); // the starting state is no step to undo

    AcceptDrops();

    Updater = std::make_shared<TZelkLite>(
        [this](const std::string& message, int level) { AddToLog(RunLog.get(), message, level); },
        title, UpdatePoster());

    RunLog->Add("Check for update", LogInfo);
    QuietUpdateCheck = true;
    Checkforupdate1Click();

    // A settings failure met on the way is shown now that the window is ready behind it: a
    // modal box earlier would hold the start-up half done until it is answered.
    StartedUp = true;
    if (!UnshownSettingsFailure.isEmpty()) {
        ShowErrorReport(std::exchange(UnshownSettingsFailure, {}));
    }

    // Opened with a picture: it loads as a dropped one would, once this handler is done.
    QMetaObject::invokeMethod(
        this, [this] { RunHandler([this] { LoadCommandLinePicture(); }); }, Qt::QueuedConnection);
}

// The run log opened in the data folder, with the start-up report.
void TMainDlg::StartRunLog(const std::string& title, const std::string& program) {
    RunLog =
        std::make_unique<TTovikLog>(GetDataFolder(program, title) + title + ".log", false, 10000);

    RunLog->Add("Starting", LogInfo);
    RunLog->Add(program, LogInfo);
    RunLog->Add(windowTitle().toStdString(), LogInfo);
    RunLog->Add("Windows : " + WindowsVersionText(), LogInfo);
    RunLog->Add("64Bits : " + YesNoText(Is64BitWindows()), LogInfo);
    RunLog->Add("Administrator : " + YesNoText(RunsAsAdministrator()), LogInfo);
    RunLog->Add("Portable : " + YesNoText(!IsInstalled(ProductName)), LogInfo);
    if (CommandLine.size() > 1) {
        RunLog->Add(CommandLine.at(1).toStdString(), LogInfo);
    }
    for (const QString& failure : std::exchange(UnloggedFailures, {})) {
        Log(failure, LogError);
    }
}

// The selection's controls as a start finds them: the medium preset, then no colour and 40 a
// channel.
void TMainDlg::ResetSelectionControls() {
    medium_btnClick();
    r_txt->setText("0");
    g_txt->setText("0");
    b_txt->setText("0");
    dist_r->setValue(40);
    dist_g->setValue(40);
    dist_b->setValue(40);
    diffr_lbl->setText("0");
    diffg_lbl->setText("0");
    diffb_lbl->setText("0");
}

void TMainDlg::AcceptDrops() {
    DroppedFiles = std::make_unique<QStringList>();
    TMyDropTarget* target = RegisterDropTarget(this, DroppedFiles.get(),
                                               [this](QObject* sender) { FilesDropped(sender); });
    if (target != nullptr) {
        target->OnPicture = [this](const QImage& picture) {
            RunHandler([this, &picture] { LoadPictureData(picture); });
        };
    }
}

void TMainDlg::LoadCommandLinePicture() {
    if (CommandLine.size() < 2) {
        return;
    }
    const QFileInfo named(CommandLine.at(1));
    // A folder, a missing file or another kind of file is only reported by the log line.
    if (named.isFile() && IsPictureToLoad(named.absoluteFilePath())) {
        LoadPicture(named.absoluteFilePath());
    }
}

void TMainDlg::ReportSettingsFailure(const std::exception& error) {
    const QString text = QString::fromUtf8(error.what());
    if (RunLog) {
        Log(text, LogError);
    } else {
        UnloggedFailures.append(text);
    }
    if (!std::exchange(SettingsFailureShown, true)) {
        if (StartedUp) {
            ShowErrorReport(text);
        } else {
            UnshownSettingsFailure = text;
        }
    }
}

void TMainDlg::FilesDropped(QObject* /*Sender*/) {
    if (!DroppedFiles) {
        return;
    }
    // Only the first name counts; the list is empty again after every drop, whatever the
    // load does.
    const auto emptyList = qScopeGuard([this] { DroppedFiles->clear(); });
    if (DroppedFiles->isEmpty()) {
        return;
    }
    const QString first = DroppedFiles->first();
    if (IsPictureToLoad(first)) {
        LoadPicture(first);
    } else if (QFileInfo(first).suffix().compare(QStringLiteral("recipe"), Qt::CaseInsensitive) ==
               0) {
        OpenRecipe(first);
    }
}

bool TMainDlg::FormClose() {
    const std::string title = Title();
    const std::string program = platform::ProgramFilePath();
    const std::string programFolder = platform::ExtractFilePath(program);

    const std::string shadow = CleanVirtualStore(programFolder);
    if (!shadow.empty()) {
        AddToLog(RunLog.get(), "Cleaning VirtualStore : " + shadow, LogVerbose);
    }
    AddToLog(RunLog.get(), "Closing " + title, LogInfo);
    if (IsInstalled(ProductName)) {
        return true;
    }

    const std::string dataFolder = GetDataFolder(program, title);
    if (dataFolder != programFolder) {
        DeleteTree(dataFolder, "*");
    } else {
        // The data folder fell back to the program folder: only the run's own files go.
        for (const char* suffix : {".jpg", "_save.jpg", ".log"}) {
            std::error_code ignored;
            std::filesystem::remove(dataFolder + title + suffix, ignored);
        }
    }
    RemoveCompanyFolder();
    // The recent files are traces of the user's work: they leave with the rest.
    ForgetRecentFiles(title);
    // A settings file that cannot be written throws: the close is abandoned with its message.
    ExportSettings(title, programFolder + "settings.ini");
    DeleteProductKey(title);
    DeleteProgramPath(title);
    DeleteCompanyKeyIfEmpty();
    return true;
}

void TMainDlg::FormDestroy() {
    MaskBitmap.reset();
    RenderBitmap.reset();
    (void)UnregisterDropTarget(this);
    DroppedFiles.reset();
    Updater.reset();
}

void TMainDlg::Checkforupdate1Click() {
    if (!Updater || Updater->Busy()) {
        return;
    }
    Checkforupdate1->setEnabled(false);
    AddToLog(RunLog.get(), "Self update check...", LogInfo);
    Updater->Start(platform::ProgramFilePath(), [this](TZelkLite&) { UpdateCheckDone(); });
}

void TMainDlg::UpdateCheckDone() {
    // The menu item comes back and the next check is a manual one, whatever happens below.
    const auto reenable = qScopeGuard([this] {
        Checkforupdate1->setEnabled(true);
        QuietUpdateCheck = false;
    });
    if (!Updater) {
        return;
    }
    const std::string title = Title();
    if (Updater->NewVersion()) {
        AddToLog(RunLog.get(), "New version of " + title + " is detected", LogInfo);
        const QString question =
            tr("A new version of %1 is available. Do you want to download update now ?")
                .arg(QString::fromStdString(title));
        if (AskQuestion(this, question.toStdString()) == IdYes) {
            (void)LaunchFile(DownloadPageUrl(MakerWebSite(title)), "", "", 1);
        }
    } else if (Updater->ReplyValid()) {
        const std::string upToDate = title + " is already up to date.";
        AddToLog(RunLog.get(), upToDate, LogInfo);
        if (!QuietUpdateCheck) {
            ShowPlainMessage(this,
                             tr("%1 is already up to date.").arg(QString::fromStdString(title)));
        }
    }
}

void TMainDlg::About1Click() {
    if (TAboutDlg* about = TAboutDlg::Instance()) {
        (void)about->ShowAbout();
    }
}

void TMainDlg::ChangeLog1Click() {
    (void)LaunchFromWindow(this, "", MakerSiteAddress("/bugs/changelog_page.php?project_id=13"), "",
                           "", 1);
}

void TMainDlg::BugreportFeaturerequestKnownissues1Click() {
    (void)LaunchFromWindow(this, "", MakerSiteAddress("/bugs/view_all_bug_page.php?project_id=13"),
                           "", "", 1);
}

void TMainDlg::Openlogfile1Click() {
    if (RunLog) {
        (void)RunLog->Open();
    }
}

} // namespace tintavo
