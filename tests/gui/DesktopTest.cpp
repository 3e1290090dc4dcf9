// What the window offers beside its own form: the clipboard, the recent files, pictures
// dropped from a web browser.

#include "common/TestSandbox.h"
#include "engine/JpegWriter.h"
#include "engine/PictureReader.h"
#include "files/C_WideDialogs.h"
#include "files/PictureFiles.h"
#include "platform/ProductIdentity.h"
#include "platform/ProgramPath.h"
#include "program/IntegerField.h"
#include "program/TImage32.h"
#include "program/U_MainDlg.h"
#include "services/RecentFiles.h"
#include "services/U_Log.h"
#include "ui/U_MsgDlg.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QtTest>

#include <deque>
#include <memory>
#include <optional>

using namespace tintavo;
namespace fs = std::filesystem;

namespace {

// Red follows x, green follows y: a pixel out of place shows.
TBitmap32 Pattern(int width, int height) {
    // Every pixel is opaque with blue fixed at 0x40; red is 7x and green 5y, both taken mod 256.
    // For example, x=40, y=3 gives red 280&0xFF=24 and green 15, so 0xFF180F40.
    TBitmap32 picture;
    picture.Resize(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture.SetPixelAt(x, y,
                               0xFF000000u | static_cast<TColor32>((x * 7) & 0xFF) << 16 |
                                   static_cast<TColor32>((y * 5) & 0xFF) << 8 | 0x40u);
        }
    }
    return picture;
}

// The path comes back as a QString so that it can go straight into the chooser's answer queue
// through Load.
QString WriteJpeg(const fs::path& path, int width = 48, int height = 32) {
    WriteJpegFile(Pattern(width, height), path);
    return QString::fromStdString(path.string());
}

QImage ImageOf(const TBitmap32& bitmap) {
    // The stride is width*4 bytes for 32-bit pixels. copy() detaches the image from the bitmap's
    // memory, and Format_RGB32 ignores the top byte, so alpha plays no part in any comparison.
    return QImage(reinterpret_cast<const uchar*>(bitmap.Bits()), bitmap.Width(), bitmap.Height(),
                  static_cast<qsizetype>(bitmap.Width()) * 4, QImage::Format_RGB32)
        .copy();
}

// A picture with a transparent left half, as a web page's PNG may be.
QImage HalfTransparent() {
    QImage image(20, 10, QImage::Format_ARGB32);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 20; ++x) {
            // Columns 0 to 9 have alpha 0 and the rest are opaque with red 10x and green 20y,
            // which peak at 190 and 180 and so never overflow.
            image.setPixel(x, y, x < 10 ? qRgba(0, 0, 0, 0) : qRgba(10 * x, 20 * y, 200, 255));
        }
    }
    return image;
}

QImage OverWhite(const QImage& image) {
    // HalfTransparent has only alpha 0 or 255, so copying the opaque pixels onto white gives
    // exactly what blending over white would give.
    QImage opaque(image.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) == 255) {
                opaque.setPixel(x, y, image.pixel(x, y));
            }
        }
    }
    return opaque;
}

// Only enter and drop are sent, with no move in between; the drop's acceptance is the result.
bool DropOn(QWidget* widget, QMimeData* data) {
    const QPointF pos(5, 5);
    QDragEnterEvent enter(pos.toPoint(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    QDropEvent drop(pos, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &drop);
    return drop.isAccepted();
}

QStringList RecentEntries(const TMainDlg& dlg) {
    QStringList paths;
    // Entries are read in menu order, newest first, from each action's data and not from its
    // label.
    for (const QAction* action : dlg.OpenRecent1->actions()) {
        paths.append(action->data().toString());
    }
    return paths;
}

} // namespace

class DesktopTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestSandbox> sandbox_;
    // The program path points into the sandbox's bin folder, where settings.ini is later looked
    // for.
    std::unique_ptr<platform::ScopedProgramPathOverride> program_;
    // Every message box is recorded in asked_ and answered with OK, so no box blocks a test.
    std::unique_ptr<ScopedMessageBoxAnswerer> boxes_;
    std::unique_ptr<TMainDlg> dlg_;
    std::vector<MessageBoxRequest> asked_;
    // The answerer pops one queued path for each chooser opening; an empty queue answers nullopt,
    // which the window sees as a cancelled chooser.
    std::deque<QString> chooserAnswers_;

    fs::path root() const { return sandbox_->root(); }

    void NewWindow() {
        // Assigning a new window destroys the previous one first.
        dlg_ = std::make_unique<TMainDlg>();
        dlg_->AppEvt->OnActivate = nullptr; // no update check, no log replaced
        // The log is written inside the sandbox, so no test touches a real log file.
        dlg_->RunLog = std::make_unique<TTovikLog>((root() / "test.log").string(), false, 10000);
    }

    void Load(const QString& path) {
        // The answer is queued before the click because the load button opens the chooser at once
        // and consumes the front entry.
        chooserAnswers_.push_back(path);
        dlg_->load_btnClick();
    }

private slots:
    void init() {
        // The sandbox comes first, because the program path, the log and the settings all point
        // into it.
        sandbox_ = std::make_unique<test::TestSandbox>();
        fs::create_directories(root() / "bin");
        program_ = std::make_unique<platform::ScopedProgramPathOverride>(
            (root() / "bin/tintavo").string());
        asked_.clear();
        chooserAnswers_.clear();
        boxes_ = std::make_unique<ScopedMessageBoxAnswerer>([this](const MessageBoxRequest& r) {
            asked_.push_back(r);
            return int(IdOk);
        });
        TWideOpenDialog::SetAnswerer([this](const TWideOpenDialog&) -> std::optional<QString> {
            if (chooserAnswers_.empty()) {
                return std::nullopt;
            }
            QString answer = chooserAnswers_.front();
            chooserAnswers_.pop_front();
            return answer;
        });
        NewWindow();
        // Clearing the clipboard keeps a picture from an earlier test from passing the first
        // Ctrl+C check.
        QGuiApplication::clipboard()->clear();
    }

    void cleanup() {
        // The window goes first, while the answerers it may still call on closing are installed,
        // and the sandbox goes last.
        dlg_.reset();
        TWideOpenDialog::SetAnswerer({});
        boxes_.reset();
        program_.reset();
        sandbox_.reset();
    }

    void copyPutsTheFullResultOnTheClipboardAndPasteLoadsAPicture() {
        dlg_->show();
        QVERIFY(QTest::qWaitForWindowActive(dlg_.get()));
        // Nothing rendered yet: Ctrl+C leaves the clipboard alone.
        dlg_->process_btn->setFocus();
        // Nothing has been processed yet, so the cleared clipboard must still hold no image after
        // Ctrl+C.
        QTest::keyClick(dlg_->process_btn, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(QGuiApplication::clipboard()->image().isNull());

        Load(WriteJpeg(root() / "photo.jpg", 640, 480));
        dlg_->rbase_txt->SetValue(200);
        dlg_->process_btnClick();
        QTest::keyClick(dlg_->process_btn, Qt::Key_C, Qt::ControlModifier);
        dlg_->BuildResults();
        const QImage copied = QGuiApplication::clipboard()->image();
        // The copy is compared with the full 640x480 render, and the format is converted because
        // the clipboard may hand the image back in another pixel format.
        QCOMPARE(copied.size(), QSize(640, 480)); // full size, not the view's
        QCOMPARE(copied.convertToFormat(QImage::Format_RGB32), ImageOf(*dlg_->RenderBitmap));

        // A text field with the focus keeps Ctrl+C for its text.
        dlg_->filename_txt->setFocus();
        dlg_->filename_txt->selectAll();
        QTest::keyClick(dlg_->filename_txt, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), dlg_->filename_txt->text());

        // Ctrl+V with a picture on the clipboard loads it, transparency over white, and leaves
        // neither a temporary file nor a recent entry behind.
        const QStringList before = RecentEntries(*dlg_);
        QGuiApplication::clipboard()->setImage(HalfTransparent());
        dlg_->process_btn->setFocus();
        QTest::keyClick(dlg_->process_btn, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(ImageOf(dlg_->orgimg->Bitmap), OverWhite(HalfTransparent()));
        // No _clipboard.bmp may be left in the data folder after the paste.
        QVERIFY(!QFile::exists(DataFilePath(QStringLiteral("_clipboard.bmp"))));
        QCOMPARE(RecentEntries(*dlg_), before);
        QVERIFY(asked_.empty());

        // Text only: said so, nothing loaded.
        QGuiApplication::clipboard()->setText(QStringLiteral("no picture"));
        // The menu action behaves like Ctrl+V: one box reports that no picture was found, and the
        // 20-pixel picture pasted before stays loaded.
        dlg_->Paste1->trigger();
        QCOMPARE(asked_.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(asked_[0].text),
                 QStringLiteral("The clipboard holds no picture."));
        QCOMPARE(dlg_->orgimg->Bitmap.Width(), 20);
    }

    void openRecentKeepsTheTenNewestAndForgetsThemAtAPortableClose() {
        QVERIFY(!dlg_->OpenRecent1->isEnabled());
        QStringList files;
        // Twelve loads into a ten-entry list drop p0 and p1, leaving p11 down to p2.
        for (int i = 0; i < 12; ++i) {
            files.append(WriteJpeg(root() / ("p" + std::to_string(i) + ".jpg")));
            Load(files.back());
        }
        QStringList newest;
        for (int i = 11; i >= 2; --i) {
            newest.append(files[i]);
        }
        QCOMPARE(RecentEntries(*dlg_), newest);
        // The labels carry the position as a keyboard mnemonic: "&1 " for the first entry and "1&0
        // " for the tenth.
        QCOMPARE(dlg_->OpenRecent1->actions().first()->text(), "&1 " + files[11]);
        QCOMPARE(dlg_->OpenRecent1->actions().last()->text(), "1&0 " + files[2]);

        // An entry loads its picture and comes first; a file that failed to load never joins.
        dlg_->OpenRecent1->actions()[4]->trigger();
        QCOMPARE(dlg_->filename_txt->text(), files[7]);
        QCOMPARE(RecentEntries(*dlg_).first(), files[7]);
        QCOMPARE(RecentEntries(*dlg_).size(), 10);
        test::writeFile(root() / "broken.jpg", "not a picture");
        Load(QString::fromStdString((root() / "broken.jpg").string()));
        QVERIFY(!RecentEntries(*dlg_).contains(
            QString::fromStdString((root() / "broken.jpg").string())));

        // A file gone since is reported and leaves the list.
        asked_.clear();
        QFile::remove(files[5]);
        // The index is looked up because the order changed when files[7] moved to the front.
        dlg_->OpenRecent1->actions()[RecentEntries(*dlg_).indexOf(files[5])]->trigger();
        QCOMPARE(asked_.size(), std::size_t{1});
        QVERIFY(QString::fromStdString(asked_[0].text).contains(files[5]));
        QVERIFY(!RecentEntries(*dlg_).contains(files[5]));

        // Another window of this run finds the list; a portable close takes it away and
        // writes none of it to the settings file.
        NewWindow();
        // A new window in the same run is expected to show the same list.
        QCOMPARE(RecentEntries(*dlg_).first(), files[7]);
        QVERIFY(dlg_->close());
        dlg_.reset();
        // After a portable close neither the stored list nor settings.ini may hold any recent
        // file.
        QVERIFY(ReadRecentFiles(ApplicationTitle).empty());
        const fs::path ini = root() / "bin/settings.ini";
        const std::string settings = fs::exists(ini) ? test::readFile(ini) : std::string();
        QVERIFY2(settings.find("RecentFile") == std::string::npos, settings.c_str());
    }

    void anInstalledCopyKeepsItsRecentFilesAcrossRuns() {
        // The test expects a .desktop entry under the sandbox's data home to make this copy count
        // as installed, so its list survives a new window.
        test::writeFile(sandbox_->dataHome() / "applications/orvane-tintavo.desktop",
                        "[Desktop Entry]\nType=Application\nName=Orvane Tintavo\n");
        const QString file = WriteJpeg(root() / "kept.jpg");
        Load(file);
        QVERIFY(dlg_->close());
        NewWindow();
        QCOMPARE(RecentEntries(*dlg_), QStringList{file});
    }

    void aPictureDraggedFromAWebBrowserLoads() {
        dlg_->AcceptDrops();
        // Pixels with the page's address, as a browser drags an image.
        auto image = std::make_unique<QMimeData>();
        // The image data is paired with an https address that cannot be read as a file, so the
        // pixels themselves must be what loads.
        image->setImageData(HalfTransparent());
        image->setUrls({QUrl(QStringLiteral("https://www.orvane.example/ladybird.png"))});
        QVERIFY(DropOn(dlg_->img, image.get()));
        QCOMPARE(ImageOf(dlg_->orgimg->Bitmap), OverWhite(HalfTransparent()));

        // A file address as text.
        const QString file = WriteJpeg(root() / "from browser.jpg", 30, 20);
        auto text = std::make_unique<QMimeData>();
        // A file URL sent as plain text must put the local path in the field and load the
        // 30-pixel-wide picture without any message box.
        text->setText(QUrl::fromLocalFile(file).toString());
        QVERIFY(DropOn(dlg_->filename_txt, text.get()));
        QCOMPARE(dlg_->filename_txt->text(), file);
        QCOMPARE(dlg_->orgimg->Bitmap.Width(), 30);
        QVERIFY(asked_.empty());
    }
};

QTEST_MAIN(DesktopTest)
#include "DesktopTest.moc"
