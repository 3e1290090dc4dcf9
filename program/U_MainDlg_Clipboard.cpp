// The main window's clipboard and recent files: Edit "Copy" and "Paste", File "Open Recent",
// and pictures that arrive as pixels rather than as a file (the clipboard, a drag from a web
// browser).

#include "engine/core/TBitmap32.h"
#include "files/PictureFiles.h"
#include "program/U_MainDlg.h"
#include "services/RecentFiles.h"
#include "ui/ErrorReport.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QUrl>

namespace tintavo {

namespace {

QString FromLocal(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

} // namespace

void TMainDlg::BuildClipboardActions() {
    Edit1->addSeparator();
    Copy1 = Edit1->addAction(tr("Copy"));
    Copy1->setShortcut(QKeySequence::Copy);
    Paste1 = Edit1->addAction(tr("Paste"));
    Paste1->setShortcut(QKeySequence::Paste);
    // Window-wide, so that the keys work from a button or a view; a text field with the focus
    // keeps them for its own text (it claims the standard keys before any shortcut).
    for (QAction* action : {Copy1, Paste1}) {
        action->setShortcutContext(Qt::WindowShortcut);
    }
    connect(Copy1, &QAction::triggered, this, [this] { RunHandler([this] { Copy1Click(); }); });
    connect(Paste1, &QAction::triggered, this, [this] { RunHandler([this] { Paste1Click(); }); });
    // Copy offers itself only while there is a result to copy.
    connect(Edit1, &QMenu::aboutToShow, this,
            [this] { Copy1->setEnabled(save_btn->isEnabled() && RenderBitmap != nullptr); });
}

void TMainDlg::Copy1Click() {
    if (!save_btn->isEnabled() || !RenderBitmap) {
        return;
    }
    // The result at full size, as Save would write it before the JPEG coding.
    BuildResults();
    const auto release = qScopeGuard([this] { ReleaseResults(); });
    const TBitmap32& result = *RenderBitmap;
    if (result.IsEmpty()) {
        return;
    }
    const QImage shared(reinterpret_cast<const uchar*>(result.Bits()), result.Width(),
                        result.Height(), static_cast<qsizetype>(result.Width()) * 4,
                        QImage::Format_RGB32);
    // A deep copy: the results are let go of right after. It says what its colours mean, as
    // the export does.
    QImage copy = shared.copy();
    copy.setColorSpace(pictureColourSpace_);
    QGuiApplication::clipboard()->setImage(copy);
}

void TMainDlg::Paste1Click() {
    const QMimeData* offered = QGuiApplication::clipboard()->mimeData();
    if (offered != nullptr && offered->hasImage()) {
        LoadPictureData(qvariant_cast<QImage>(offered->imageData()));
        return;
    }
    // A file copied in a file manager arrives as its address: it loads as a dropped one.
    if (offered != nullptr && offered->hasUrls()) {
        QStringList files;
        for (const QUrl& url : offered->urls()) {
            if (url.isLocalFile()) {
                files.append(url.toLocalFile());
            }
        }
        if (!files.isEmpty()) {
            if (!DroppedFiles) {
                DroppedFiles = std::make_unique<QStringList>();
            }
            *DroppedFiles = files;
            FilesDropped(nullptr);
            return;
        }
    }
    ShowPlainMessage(this, tr("The clipboard holds no picture."));
}

void TMainDlg::LoadPictureData(const QImage& picture) {
    if (ReadingPicture()) {
        return; // held off until the picture being read is in
    }
    if (picture.isNull()) {
        ShowPlainMessage(this, tr("The clipboard holds no picture."));
        return;
    }
    // Transparent parts over opaque white, as the picture readers composite them; a bitmap
    // file keeps every pixel as it is.
    QImage opaque(picture.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    {
        QPainter painter(&opaque);
        painter.drawImage(0, 0, picture);
    }
    const QString temporary = DataFilePath(QStringLiteral("_clipboard.bmp"));
    const auto remove = qScopeGuard([&temporary] { QFile::remove(temporary); });
    if (!opaque.save(temporary, "BMP")) {
        ShowPlainMessage(this, tr("Unable to write %1").arg(temporary), MsgIcon::Error);
        return;
    }
    LoadPictureFile(temporary, false);
    // The file is gone once the working copy holds the picture: no name to show.
    filename_txt->clear();
}

void TMainDlg::BuildRecentMenu() {
    OpenRecent1 = new QMenu(tr("Open Recent"), File1);
    // Right below "Load File".
    const QList<QAction*> items = File1->actions();
    const qsizetype next = items.indexOf(LoadFile1) + 1;
    File1->insertMenu(next < items.size() ? items[next] : nullptr, OpenRecent1);
    RefreshRecentMenu();
}

void TMainDlg::RefreshRecentMenu() {
    if (OpenRecent1 == nullptr) {
        return;
    }
    OpenRecent1->clear();
    int number = 0;
    for (const std::string& file : ReadRecentFiles(ApplicationTitle)) {
        const QString path = FromLocal(file);
        ++number;
        // "&1" to "&9" and "1&0" give each entry its key; an "&" in a name is shown as one.
        QString label = QString::number(number);
        label.insert(label.size() - 1, u'&');
        QAction* entry = OpenRecent1->addAction(label + u' ' + QString(path).replace(u'&', "&&"));
        entry->setData(path);
        connect(entry, &QAction::triggered, this,
                [this, path] { RunHandler([this, path] { OpenRecentFile(path); }); });
    }
    OpenRecent1->setEnabled(number > 0);
}

void TMainDlg::OpenRecentFile(const QString& path) {
    if (!QFileInfo(path).isFile()) {
        (void)DropRecentFile(ApplicationTitle, QFile::encodeName(path).toStdString());
        RefreshRecentMenu();
        ShowPlainMessage(this, tr("%1 cannot be found.").arg(path), MsgIcon::Warning);
        return;
    }
    LoadPicture(path);
}

} // namespace tintavo
