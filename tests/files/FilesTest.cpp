// The file chooser and the picture-file rules, without a window.
#include "common/TestSandbox.h"
#include "files/C_WideDialogs.h"
#include "files/PictureFiles.h"

#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

using namespace tintavo;
namespace fs = std::filesystem;

class FilesTest : public QObject {
    Q_OBJECT
private slots:
    void exportNamesGetJpgUnlessTheyEndInExactlyJpgOrJpeg() {
        QCOMPARE(ExportFileName(QStringLiteral("/p/photo")), QStringLiteral("/p/photo.jpg"));
        QCOMPARE(ExportFileName(QStringLiteral("/p/photo.jpeg")), QStringLiteral("/p/photo.jpeg"));
        QCOMPARE(ExportFileName(QStringLiteral("/p/photo.jpg")), QStringLiteral("/p/photo.jpg"));
        QCOMPARE(ExportFileName(QStringLiteral("/p/photo.JPG")),
                 QStringLiteral("/p/photo.JPG.jpg"));
        QCOMPARE(ExportFileName(QStringLiteral("/p/photo.png")),
                 QStringLiteral("/p/photo.png.jpg"));
        QCOMPARE(ExportFileName(QStringLiteral("/p.jpg/photo")),
                 QStringLiteral("/p.jpg/photo.jpg"));
    }

    void picturesToLoadAreToldByNameOrContentAndAFifoIsNone() {
        const test::TestSandbox sandbox;
        const fs::path root = sandbox.root();
        test::writeFile(root / "empty.jpg", "");
        test::writeFile(root / "garbage.jpeg", "no picture");
        test::writeFile(root / "png.dat", std::string("\x89PNG\r\n\x1a\n", 8) + "rest");
        test::writeFile(root / "text.png", "no picture either");
        QVERIFY(::mkfifo((root / "pipe.png").c_str(), 0600) == 0);
        const auto named = [&root](const char* name) {
            return QString::fromStdString((root / name).string());
        };
        // A .jpg or .jpeg is loaded by its name, so that its error is reported; others by
        // their content.
        QVERIFY(IsPictureToLoad(named("empty.jpg")));
        QVERIFY(IsPictureToLoad(named("garbage.jpeg")));
        QVERIFY(IsPictureToLoad(named("png.dat")));
        QVERIFY(!IsPictureToLoad(named("text.png")));
        // A FIFO is no picture, and looking at it must not wait for a writer.
        auto fifo =
            std::async(std::launch::async, [&] { return IsPictureToLoad(named("pipe.png")); });
        if (fifo.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // A writer coming and going lets the waiting open go on, so the test ends.
            while (fifo.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
                const int writer = ::open((root / "pipe.png").c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) {
                    ::close(writer);
                }
            }
            QFAIL("looking at a FIFO waited for a writer");
        }
        QVERIFY(!fifo.get());
    }

    void chooserSitsCentredAndOneThirdDown() {
        QCOMPARE(ChooserPosition(QRect(0, 0, 1920, 1080), QSize(800, 600)), QPoint(560, 160));
        QCOMPARE(ChooserPosition(QRect(1920, 0, 1280, 1024), QSize(701, 500)), QPoint(2209, 174));
        // Larger than the monitor: the divisions round towards zero.
        QCOMPARE(ChooserPosition(QRect(0, 0, 800, 600), QSize(1001, 700)), QPoint(-100, -33));
        QCOMPARE(ChooserNameFilters(QStringLiteral("JPEG|*.jpg;*.jpeg")),
                 QStringList{QStringLiteral("JPEG (*.jpg *.jpeg)")});
    }

    void chooserListsJpegsWhateverTheCaseOfTheirExtension() {
        // Not a sandbox: the chooser's listing thread sometimes never delivered the folder
        // when HOME and the XDG variables were changed under a running application.
        QTemporaryDir tmp;
        const fs::path folder = fs::path(tmp.path().toStdString()) / "pictures";
        for (const char* name : {"a.jpg", "b.JPG", "c.Jpeg", "d.png", "e.txt"}) {
            test::writeFile(folder / name, "x");
        }
        TWideOpenDialog chooser(nullptr);
        chooser.Filter = QStringLiteral("JPEG|*.jpg;*.jpeg");
        chooser.InitialDir = QString::fromStdString(folder.string());
        QFileDialog dialog;
        // The listing comes from the file-system model's own thread, which a loaded machine
        // may keep waiting well past QTRY's usual five seconds: wait for the model to say it
        // has read the folder, then for the view to show it.
        chooser.Configure(dialog);
        // Its signals reach this thread only through the event loop, so none is missed yet.
        auto* model = dialog.findChild<QFileSystemModel*>();
        QVERIFY(model != nullptr);
        QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
        // As the program does: a chooser that is never shown may never list its folder.
        dialog.show();
        auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
        QVERIFY(list != nullptr);
        const QString shownFolder = QDir(QString::fromStdString(folder.string())).canonicalPath();
        const auto folderLoaded = [&] {
            for (const QList<QVariant>& arguments : loaded) {
                if (QDir(arguments.value(0).toString()).canonicalPath() == shownFolder) {
                    return true;
                }
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(folderLoaded(), 60000);
        const auto names = [&] {
            QStringList shown;
            const QModelIndex rootIndex = list->rootIndex();
            for (int i = 0; i < list->model()->rowCount(rootIndex); ++i) {
                shown.append(list->model()->index(i, 0, rootIndex).data().toString());
            }
            shown.sort();
            return shown;
        };
        // The model may have read the folder's entries yet not judged them against the name
        // filters (a race inside the model): the same filters set again have it judge every
        // entry it holds.
        const QStringList expected{"a.jpg", "b.JPG", "c.Jpeg"};
        if (!QTest::qWaitFor([&] { return names() == expected; }, 5000)) {
            dialog.setNameFilters(dialog.nameFilters());
        }
        QTRY_COMPARE_WITH_TIMEOUT(names(), expected, 60000);
    }

    void chooserOpensOnTheActiveWindowsMonitor() {
        TWideOpenDialog chooser(nullptr);
        chooser.Filter = QStringLiteral("JPEG|*.jpg;*.jpeg");
        chooser.FileName = QStringLiteral("/tmp/some.jpg");
        QPoint placed;
        QPoint expected;
        QString offered;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            placed = dialog->pos();
            expected =
                ChooserPosition(dialog->screen()->geometry(), dialog->frameGeometry().size());
            offered = dialog->selectedFiles().value(0);
            dialog->reject();
        });
        QVERIFY(!chooser.Execute());
        QCOMPARE(placed, expected);
        QCOMPARE(offered, QStringLiteral("/tmp/some.jpg"));
        QCOMPARE(chooser.FileName, QStringLiteral("/tmp/some.jpg"));
    }
};

QTEST_MAIN(FilesTest)
#include "FilesTest.moc"
