// What the window offers beside its own form: the clipboard, the recent files, pictures
// dropped from a web browser.

#include "common/TestSandbox.h"
#include "engine/formats/JpegWriter.h"
#include "engine/formats/PictureReader.h"
#include "files/C_WideDialogs.h"
#include "files/PictureFiles.h"
#include "platform/ProductIdentity.h"
#include "platform/ProgramPath.h"
#include "program/IntegerField.h"
#include "program/TImage32.h"
#include "program/U_MainDlg.h"
#include "program/ZoomWindow.h"
#include "services/RecentFiles.h"
#include "services/U_Log.h"
#include "ui/U_MsgDlg.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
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
    // Pixel (10, 3), for example, gets red 70, green 15 and blue 0x40; red wraps past 255 since it
    // is masked to 8 bits.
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

// Writes the pattern at the given size and returns its path in the form the chooser answers take.
QString WriteJpeg(const fs::path& path, int width = 48, int height = 32) {
    WriteJpegFile(Pattern(width, height), path);
    return QString::fromStdString(path.string());
}

QImage ImageOf(const TBitmap32& bitmap) {
    // The bitmap's bits are taken as RGB32 rows of width × 4 bytes; copy() gives the image its own
    // pixels so it outlives the bitmap.
    return QImage(reinterpret_cast<const uchar*>(bitmap.Bits()), bitmap.Width(), bitmap.Height(),
                  static_cast<qsizetype>(bitmap.Width()) * 4, QImage::Format_RGB32)
        .copy();
}

// A picture with a transparent left half, as a web page's PNG may be.
QImage HalfTransparent() {
    // 20 × 10: the left 10 columns fully transparent, the rest opaque with colours that vary by
    // pixel.
    QImage image(20, 10, QImage::Format_ARGB32);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 20; ++x) {
            image.setPixel(x, y, x < 10 ? qRgba(0, 0, 0, 0) : qRgba(10 * x, 20 * y, 200, 255));
        }
    }
    return image;
}

// The expected result of loading: only fully opaque pixels are kept, all others become white.
QImage OverWhite(const QImage& image) {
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

// Sends drag-enter then drop at (5, 5) and returns whether the widget accepted the drop.
bool DropOn(QWidget* widget, QMimeData* data) {
    const QPointF pos(5, 5);
    QDragEnterEvent enter(pos.toPoint(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    QDropEvent drop(pos, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &drop);
    return drop.isAccepted();
}

// The full paths behind the recent-files menu, in menu order, newest first.
QStringList RecentEntries(const TMainDlg& dlg) {
    QStringList paths;
    for (const QAction* action : dlg.OpenRecent1->actions()) {
        paths.append(action->data().toString());
    }
    return paths;
}

} // namespace

class DesktopTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestSandbox> sandbox_;
    std::unique_ptr<platform::ScopedProgramPathOverride> program_;
    std::unique_ptr<ScopedMessageBoxAnswerer> boxes_;
    std::unique_ptr<TMainDlg> dlg_;
    // Each message box request shown, each answered OK by the answerer set in init.
    std::vector<MessageBoxRequest> asked_;
    // Answers the file chooser takes in order; an empty queue answers as a cancel.
    std::deque<QString> chooserAnswers_;

    fs::path root() const { return sandbox_->root(); }

    // Replaces the window, logging into the sandbox.
    void NewWindow() {
        dlg_ = std::make_unique<TMainDlg>();
        dlg_->AppEvt->OnActivate = nullptr; // no update check, no log replaced
        dlg_->RunLog = std::make_unique<TTovikLog>((root() / "test.log").string(), false, 10000);
    }

    // The chooser answer must be queued before Load is pressed, since pressing it asks at once.
    void Load(const QString& path) {
        chooserAnswers_.push_back(path);
        dlg_->load_btnClick();
    }

private slots:
    // Runs before each test: a fresh sandbox, the program placed in its bin folder, where
    // settings.ini then lives, the answerers, a new window and a cleared clipboard.
    void init() {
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
        QGuiApplication::clipboard()->clear();
    }

    // Runs after each test, taking everything down in reverse order, the window first.
    void cleanup() {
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
        QTest::keyClick(dlg_->process_btn, Qt::Key_C, Qt::ControlModifier);
        // The clipboard was cleared in init, so any image there would have come from Ctrl+C.
        QVERIFY(QGuiApplication::clipboard()->image().isNull());

        Load(WriteJpeg(root() / "photo.jpg", 640, 480));
        dlg_->rbase_txt->SetValue(200);
        dlg_->process_btnClick();
        QTest::keyClick(dlg_->process_btn, Qt::Key_C, Qt::ControlModifier);
        dlg_->BuildResults();
        const QImage copied = QGuiApplication::clipboard()->image();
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
        // The pasted picture becomes the session's picture, its transparent half white.
        QCOMPARE(ImageOf(dlg_->Session().Picture), OverWhite(HalfTransparent()));
        QVERIFY(!QFile::exists(DataFilePath(QStringLiteral("_clipboard.bmp"))));
        QCOMPARE(RecentEntries(*dlg_), before);
        QVERIFY(asked_.empty());

        // Text only: said so, nothing loaded.
        QGuiApplication::clipboard()->setText(QStringLiteral("no picture"));
        // The Paste menu action, with only text on the clipboard.
        dlg_->Paste1->trigger();
        QCOMPARE(asked_.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(asked_[0].text),
                 QStringLiteral("The clipboard holds no picture."));
        // The 20-pixel-wide picture pasted before is still loaded.
        QCOMPARE(dlg_->Session().Picture.Width(), 20);
    }

    void openRecentKeepsTheTenNewestAndForgetsThemAtAPortableClose() {
        QVERIFY(!dlg_->OpenRecent1->isEnabled());
        QStringList files;
        // Twelve loads; the list keeps only the ten newest, files 11 down to 2.
        for (int i = 0; i < 12; ++i) {
            files.append(WriteJpeg(root() / ("p" + std::to_string(i) + ".jpg")));
            Load(files.back());
        }
        QStringList newest;
        for (int i = 11; i >= 2; --i) {
            newest.append(files[i]);
        }
        QCOMPARE(RecentEntries(*dlg_), newest);
        // Entries are numbered with access keys, &1 to 1&0.
        QCOMPARE(dlg_->OpenRecent1->actions().first()->text(), "&1 " + files[11]);
        QCOMPARE(dlg_->OpenRecent1->actions().last()->text(), "1&0 " + files[2]);

        // An entry loads its picture and comes first; a file that failed to load never joins.
        dlg_->OpenRecent1->actions()[4]->trigger();
        QCOMPARE(dlg_->filename_txt->text(), files[7]);
        QCOMPARE(RecentEntries(*dlg_).first(), files[7]);
        QCOMPARE(RecentEntries(*dlg_).size(), 10);
        test::writeFile(root() / "broken.jpg", "not a picture");
        // The broken file fails to load and must not join the list.
        Load(QString::fromStdString((root() / "broken.jpg").string()));
        QVERIFY(!RecentEntries(*dlg_).contains(
            QString::fromStdString((root() / "broken.jpg").string())));

        // A file gone since is reported and leaves the list.
        asked_.clear();
        QFile::remove(files[5]);
        // The index is looked up by path, since the list's order has changed.
        dlg_->OpenRecent1->actions()[RecentEntries(*dlg_).indexOf(files[5])]->trigger();
        QCOMPARE(asked_.size(), std::size_t{1});
        QVERIFY(QString::fromStdString(asked_[0].text).contains(files[5]));
        QVERIFY(!RecentEntries(*dlg_).contains(files[5]));

        // Another window of this run finds the list; a portable close takes it away and
        // writes none of it to the settings file.
        NewWindow();
        QCOMPARE(RecentEntries(*dlg_).first(), files[7]);
        QVERIFY(dlg_->close());
        dlg_.reset();
        // No desktop entry was written, so closing the window clears the list and writes none of
        // it to bin/settings.ini.
        QVERIFY(ReadRecentFiles(ApplicationTitle).empty());
        const fs::path ini = root() / "bin/settings.ini";
        const std::string settings = fs::exists(ini) ? test::readFile(ini) : std::string();
        QVERIFY2(settings.find("RecentFile") == std::string::npos, settings.c_str());
    }

    void anInstalledCopyKeepsItsRecentFilesAcrossRuns() {
        // A desktop entry in the sandbox's data home is what differs from the portable case above.
        test::writeFile(sandbox_->dataHome() / "applications/orvane-tintavo.desktop",
                        "[Desktop Entry]\nType=Application\nName=Orvane Tintavo\n");
        const QString file = WriteJpeg(root() / "kept.jpg");
        Load(file);
        QVERIFY(dlg_->close());
        NewWindow();
        QCOMPARE(RecentEntries(*dlg_), QStringList{file});
    }

    void theWholeTaskWorksWithTheKeyboardAlone() {
        dlg_->show();
        QVERIFY(QTest::qWaitForWindowActive(dlg_.get()));
        const auto key = [](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
            QTest::keyClick(QApplication::focusWidget(), k, m);
        };
        chooserAnswers_.push_back(WriteJpeg(root() / "photo.jpg", 200, 100));
        // Ctrl+O opens the chooser, which takes the queued path.
        key(Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(dlg_->Session().Picture.Width(), 200);

        // The window opened on Load, and loading left the focus there. Back past the file name
        // to the right view, the last of the order: its cursor starts in the middle.
        QCOMPARE(QApplication::focusWidget(), dlg_->load_btn);
        key(Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), dlg_->filename_txt);
        key(Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), dlg_->orgimg);
        // The rectangle the picture is drawn in; the cursor starts at its centre.
        const TRect drawn = dlg_->orgimg->PictureRect();
        QCOMPARE(dlg_->orgimg->KeyboardCursor(),
                 QPoint((drawn.Left + drawn.Right) / 2, (drawn.Top + drawn.Bottom) / 2));
        // Shift+Left moves 10 view points and each Up one, so the cursor ends 10 left and 3 up of
        // the centre.
        key(Qt::Key_Left, Qt::ShiftModifier);
        for (int i = 0; i < 3; ++i) {
            key(Qt::Key_Up);
        }
        const QPoint at = dlg_->orgimg->KeyboardCursor();
        QCOMPARE(at,
                 QPoint((drawn.Left + drawn.Right) / 2 - 10, (drawn.Top + drawn.Bottom) / 2 - 3));
        // The picture pixel under it, as the probe maps view points.
        const int px = at.x() * 200 / drawn.Right;
        const int py = at.y() * 100 / drawn.Bottom;
        const TColor32 under = dlg_->Session().Picture.PixelAt(px, py);
        const QString colour = QStringLiteral("red %1, green %2, blue %3")
                                   .arg(RedOf(under))
                                   .arg(GreenOf(under))
                                   .arg(BlueOf(under));
        QVERIFY2(dlg_->orgimg->accessibleDescription().contains(colour),
                 qPrintable(dlg_->orgimg->accessibleDescription()));
        // Return picks the colour under the cursor into the three base fields.
        key(Qt::Key_Return);
        QCOMPARE(dlg_->rbase_txt->Value(), static_cast<int>(RedOf(under)));
        QCOMPARE(dlg_->gbase_txt->Value(), static_cast<int>(GreenOf(under)));
        QCOMPARE(dlg_->bbase_txt->Value(), static_cast<int>(BlueOf(under)));
        // The cursor never leaves the drawn picture.
        for (int i = 0; i < 30; ++i) {
            key(Qt::Key_Right, Qt::ShiftModifier);
        }
        QCOMPARE(dlg_->orgimg->KeyboardCursor().x(), drawn.Right - 1);

        // On to the red threshold past the Picture line, and up from 40.
        key(Qt::Key_Tab);
        key(Qt::Key_Tab);
        key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dlg_->dist_r);
        // PageUp takes a larger step than an arrow, so the value rises above 40.
        key(Qt::Key_PageUp);
        QVERIFY(dlg_->dist_r->value() > 40);

        // Filter and Save, reached with Tab and pressed with Space.
        while (QApplication::focusWidget() != dlg_->filter_btn) {
            key(Qt::Key_Tab);
        }
        key(Qt::Key_Space);
        // The log's first line ends with the filter's start message.
        QVERIFY(!dlg_->RunLog->Lines().empty() &&
                QString::fromStdString(dlg_->RunLog->Lines().front())
                    .endsWith(QStringLiteral("Filtering...")));
        key(Qt::Key_Tab);
        key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dlg_->save_btn);
        // Save asks for a path, so the answer is queued before Space presses it.
        chooserAnswers_.push_back(QString::fromStdString((root() / "result.jpg").string()));
        key(Qt::Key_Space);
        QVERIFY(fs::exists(root() / "result.jpg"));
        QVERIFY(asked_.empty());
    }

    void theZoomViewPicksWithTheKeyboard() {
        dlg_->show();
        Load(WriteJpeg(root() / "photo.jpg", 200, 100));
        dlg_->ZoomWindow1Click();
        TZoomView* view = dlg_->ZoomWindow->View;
        view->setFocus();
        QTest::keyClick(view, Qt::Key_1);            // one view pixel a picture pixel
        const QPointF centre(view->rect().center()); // where the keyboard pointer starts
        // The picture pixel under the view's centre, where the keyboard pointer starts.
        const std::optional<QPoint> start = view->PictureAt(centre);
        QVERIFY(start.has_value());
        // At one view pixel per picture pixel, Shift+Right moves 10 pixels and Down one, so Return
        // picks the pixel at (+10, +1).
        QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_Return);
        const TColor32 under = dlg_->Session().Picture.PixelAt(start->x() + 10, start->y() + 1);
        QCOMPARE(dlg_->rbase_txt->Value(), static_cast<int>(RedOf(under)));
        QCOMPARE(dlg_->gbase_txt->Value(), static_cast<int>(GreenOf(under)));
        QCOMPARE(dlg_->bbase_txt->Value(), static_cast<int>(BlueOf(under)));
        // The status line shows the picked pixel's coordinates.
        QVERIFY2(dlg_->ZoomWindow->Status->text().contains(
                     QStringLiteral("x %1  y %2").arg(start->x() + 10).arg(start->y() + 1)),
                 qPrintable(dlg_->ZoomWindow->Status->text()));
    }

    void everyControlHasANameOfItsOwn() {
        dlg_->show();
        dlg_->ZoomWindow1Click();
        QStringList names;
        // The zoom window is one of the window's children.
        QVERIFY(dlg_->ZoomWindow->isVisible());
        {
            // Skips controls that Tab never reaches, hidden ones, menus, and the text fields
            // inside spin boxes.
            for (QWidget* w : dlg_->findChildren<QWidget*>()) {
                // A spin box's own text field is the spin box for a screen reader.
                if ((w->focusPolicy() & Qt::TabFocus) == 0 || !w->isVisible() ||
                    qobject_cast<QMenu*>(w) != nullptr ||
                    qobject_cast<QAbstractSpinBox*>(w->parentWidget()) != nullptr) {
                    continue;
                }
                QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
                QVERIFY(face != nullptr);
                // A list box is known on this system by its current item, and named by the label
                // it is related to.
                const auto labels = face->relations(QAccessible::Label);
                // A combo box is named by its related label, as its own name is its current item.
                const QString name = qobject_cast<QComboBox*>(w) != nullptr && !labels.isEmpty()
                                         ? labels.first().first->text(QAccessible::Name)
                                         : face->text(QAccessible::Name);
                QVERIFY2(!name.isEmpty(), qPrintable(w->metaObject()->className() +
                                                     QStringLiteral(" ") + w->objectName()));
                // A repeated name fails, reporting the control's class.
                QVERIFY2(!names.contains(name),
                         qPrintable(name + u' ' + w->metaObject()->className()));
                names.append(name);
            }
        }
        // These names must all be present among the controls found.
        for (const char* expected :
             {"Red threshold", "Green threshold", "Blue threshold", "Central Color red",
              "Central Color green", "Central Color blue", "On the fly Color red",
              "On the fly Color green", "On the fly Color blue", "Result", "Original picture",
              "Zoomed result"}) {
            QVERIFY2(names.contains(QString::fromUtf8(expected)), expected);
        }
    }

    void aPictureDraggedFromAWebBrowserLoads() {
        // Turns on drop handling for the window.
        dlg_->AcceptDrops();
        // Pixels with the page's address, as a browser drags an image.
        auto image = std::make_unique<QMimeData>();
        image->setImageData(HalfTransparent());
        // The dropped picture comes from the image data, as the comparison below shows, with
        // transparency over white as on paste.
        image->setUrls({QUrl(QStringLiteral("https://www.orvane.example/ladybird.png"))});
        QVERIFY(DropOn(dlg_->img, image.get()));
        QCOMPARE(ImageOf(dlg_->Session().Picture), OverWhite(HalfTransparent()));

        // A file address as text.
        const QString file = WriteJpeg(root() / "from browser.jpg", 30, 20);
        auto text = std::make_unique<QMimeData>();
        // A file: address dropped as text fills the file name field with the local path and loads
        // the picture.
        text->setText(QUrl::fromLocalFile(file).toString());
        QVERIFY(DropOn(dlg_->filename_txt, text.get()));
        QCOMPARE(dlg_->filename_txt->text(), file);
        QCOMPARE(dlg_->Session().Picture.Width(), 30);
        QVERIFY(asked_.empty());
    }
};

// QTEST_MAIN creates the application and runs each private slot, with init before and cleanup
// after each test.
QTEST_MAIN(DesktopTest)
#include "DesktopTest.moc"
