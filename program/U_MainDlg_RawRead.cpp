// The main window's read of a camera RAW. LibRaw takes a second or more over a photograph, so
// such a picture is read on a worker thread into a value of its own while the window goes on
// answering, a busy bar in the progress bar's place; what would open another picture or change
// this one is held off meanwhile. Once read, the value goes to the session on the window's
// thread and the load goes on as it does after a read on that thread. Every other picture is
// read on the window's thread as before.

#include "engine/formats/PictureReader.h"
#include "program/SelectionHistory.h"
#include "program/U_MainDlg.h"
#include "ui/ErrorReport.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QMenu>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QThreadPool>

#include <initializer_list>

namespace tintavo {

struct TMainDlg::RawRead {
    // The window waiting for the read; null once it waits no more (closed), the result then
    // dropped when the read ends. Read and written on the window's thread only.
    TMainDlg* Window = nullptr;
    QString Path;
    bool Remember = false;
    // What the worker reads: set before it starts, never changed after.
    std::string WorkingCopy;
    std::uint64_t HeldBytesPerPixel = 0;
    // Written by the worker before it posts the end of the read to the window's thread.
    std::optional<PictureFileRead> Result;
};

bool TMainDlg::RawReadWanted() const {
    if (WorkFile.isEmpty()) {
        return false;
    }
    const std::string path = QFile::encodeName(WorkFile).toStdString();
    // A working copy held as it is is not read again at all.
    return !session_.HoldsFile(path) && IsCameraRawFile(path);
}

void TMainDlg::StartRawRead(const QString& path, bool remember) {
    auto read = std::make_shared<RawRead>();
    read->Window = this;
    read->Path = path;
    read->Remember = remember;
    read->WorkingCopy = QFile::encodeName(WorkFile).toStdString();
    read->HeldBytesPerPixel = HeldBytesPerPixel();
    rawRead_ = read;
    HoldInputs();
    pb->hide();
    read_pb->show();
    QThreadPool::globalInstance()->start([read] {
        read->Result.emplace(read->WorkingCopy, read->HeldBytesPerPixel);
        QCoreApplication* const application = QCoreApplication::instance();
        if (application == nullptr) {
            return;
        }
        // The application outlives the window; the window is asked for only on its thread.
        QMetaObject::invokeMethod(
            application,
            [read] {
                if (read->Window != nullptr) {
                    read->Window->RawReadDone(read);
                }
            },
            Qt::QueuedConnection);
    });
}

void TMainDlg::RawReadDone(const std::shared_ptr<RawRead>& read) {
    if (read != rawRead_) {
        return;
    }
    AbandonRawRead();
    readPicture_ = std::move(read->Result);
    // A pass that did not run leaves nothing read to a later one.
    const auto forget = qScopeGuard([this] { readPicture_.reset(); });
    RunHandler([this, &read] {
        // A new picture starts a new history.
        const auto fresh = qScopeGuard([this] { History->Clear(); });
        ContinueLoading(read->Path, read->Remember);
    });
}

void TMainDlg::AbandonRawRead() {
    if (!rawRead_) {
        return;
    }
    rawRead_->Window = nullptr;
    rawRead_.reset();
    read_pb->hide();
    pb->show();
    ReleaseInputs();
}

void TMainDlg::HoldInputs() {
    for (QWidget* widget :
         std::initializer_list<QWidget*>{GroupBox6, GroupBox2, GroupBox3, process_btn, filter_btn,
                                         reset_btn, save_btn, img, orgimg}) {
        if (widget == nullptr) {
            continue;
        }
        heldWidgets_.emplace_back(widget, widget->isEnabled());
        widget->setEnabled(false);
    }
    for (QAction* action : std::initializer_list<QAction*>{
             LoadFile1, OpenRecent1 != nullptr ? OpenRecent1->menuAction() : nullptr, Paste1, Undo1,
             Redo1, OpenRecipe1}) {
        if (action == nullptr) {
            continue;
        }
        heldActions_.emplace_back(action, action->isEnabled());
        action->setEnabled(false);
    }
}

void TMainDlg::ReleaseInputs() {
    for (const auto& [widget, enabled] : std::exchange(heldWidgets_, {})) {
        widget->setEnabled(enabled);
    }
    for (const auto& [action, enabled] : std::exchange(heldActions_, {})) {
        action->setEnabled(enabled);
    }
}

} // namespace tintavo
