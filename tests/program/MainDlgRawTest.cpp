// Camera RAW pictures in the window: read on a worker thread behind a busy bar while the
// window goes on answering, then loaded as any picture is; a failure and a close mid-read.
#include "MainWindowFixture.h"
#include "TestPictures.h"
#include "engine/formats/PictureReader.h"
#include "program/SelectionHistory.h"
#include "services/RecentFiles.h"

#include <QThreadPool>
#include <QTimer>

#include <initializer_list>
#include <string>
#include <vector>

using namespace tintavo;
using namespace tintavo::test;

class MainDlgRawTest : public QObject, private MainWindowFixture {
    Q_OBJECT

    QString WriteDng(const char* name, std::uint32_t claimedWidth = 0) {
        const fs::path path = root() / name;
        test::writeFile(path, test::CfaDng(Pattern(96, 64), 6, claimedWidth, claimedWidth));
        return QString::fromStdString(path.string());
    }

    // The run log (newest line first) after its first `count` lines, oldest first, the
    // picture's name put as "PATH".
    QStringList LogFrom(std::size_t count, const QString& path) const {
        QStringList lines;
        const auto& all = dlg_->RunLog->Lines();
        for (std::size_t i = all.size() - count; i-- > 0;) {
            lines.append(QString::fromStdString(all[i]).section(u'\t', -1).replace(path, "PATH"));
        }
        return lines;
    }

    // Waits for the worker, then delivers what it posted.
    static void FinishReads() {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

private slots:
    void init() { Open(); }
    void cleanup() { Close(); }

    // A RAW's load returns at once with the busy bar shown and what would start another load
    // or change the picture held off; once read, the picture is the reader's, the log and the
    // render are those of a picture read on the window's thread, and every input is back.
    void rawOpensWhileTheWindowAnswers() {
        const QString raw = WriteDng("photo.dng");
        const QString jpeg = WriteJpeg(root() / "photo.jpg", 96, 64);
        SetThresholds(10);
        std::size_t first = dlg_->RunLog->Lines().size();
        Load(jpeg);
        const QStringList jpegLog = LogFrom(first, jpeg);
        QVERIFY(jpegLog.contains(QStringLiteral("Rendering...")));

        SetThresholds(10);
        first = dlg_->RunLog->Lines().size();
        Load(raw);
        QVERIFY(dlg_->ReadingPicture());
        QVERIFY(!dlg_->read_pb->isHidden());
        QVERIFY(dlg_->pb->isHidden());
        QCOMPARE(dlg_->read_pb->maximum(), 0); // busy, no progress to tell
        QVERIFY(!dlg_->read_pb->accessibleName().isEmpty());
        for (const QWidget* held : std::initializer_list<const QWidget*>{
                 dlg_->load_btn, dlg_->dist_r, dlg_->process_btn, dlg_->save_btn, dlg_->img}) {
            QVERIFY(!held->isEnabled());
        }
        QVERIFY(!dlg_->LoadFile1->isEnabled());
        QVERIFY(!dlg_->Paste1->isEnabled());
        // Another load, a threshold and a pass wait: nothing logged, nothing rendered.
        dlg_->LoadPicture(jpeg);
        dlg_->dist_g->setValue(20);
        dlg_->process_btnClick();
        QCOMPARE(LogFrom(first, raw), QStringList{QStringLiteral("Loading : PATH")});
        // The window's own events run meanwhile.
        bool ticked = false;
        QTimer::singleShot(0, dlg_.get(), [&ticked] { ticked = true; });
        QTRY_VERIFY(ticked);

        QTRY_VERIFY_WITH_TIMEOUT(!dlg_->ReadingPicture(), 30000);
        QVERIFY(dlg_->read_pb->isHidden());
        QVERIFY(!dlg_->pb->isHidden());
        QCOMPARE(LogFrom(first, raw), jpegLog);
        TBitmap32 expected;
        ReadPictureFile(expected, raw.toStdString());
        QCOMPARE(expected.Width(), 64); // turned upright by its orientation
        QVERIFY(SameBitmap(dlg_->Session().Picture, expected));
        QCOMPARE(dlg_->PictureWidth, 64);
        QVERIFY(SameBitmap(Render(), ExpectedSelection()));
        for (const QWidget* back : std::initializer_list<const QWidget*>{
                 dlg_->load_btn, dlg_->dist_r, dlg_->process_btn, dlg_->save_btn, dlg_->img}) {
            QVERIFY(back->isEnabled());
        }
        QVERIFY(dlg_->LoadFile1->isEnabled());
        QVERIFY(!dlg_->Undo1->isEnabled());
        QCOMPARE(dlg_->History->Stack().count(), 0);
        const std::vector<std::string> recent = ReadRecentFiles(ApplicationTitle);
        QVERIFY(!recent.empty());
        QCOMPARE(QString::fromStdString(recent.front()), raw);
        QVERIFY(asked_.empty());
    }

    // A RAW the reader refuses (a header claiming a huge picture) fails as on the window's
    // thread: the same message and log line, no working copy, the busy bar gone.
    void aRefusedRawSaysSoAsAnyPicture() {
        const QString raw = WriteDng("huge.dng", 200000);
        const std::size_t first = dlg_->RunLog->Lines().size();
        Load(raw);
        QVERIFY(dlg_->ReadingPicture());
        QTRY_VERIFY_WITH_TIMEOUT(!dlg_->ReadingPicture(), 30000);
        QCOMPARE(LogFrom(first, raw),
                 (QStringList{QStringLiteral("Loading : PATH"), QStringLiteral("Rendering..."),
                              QStringLiteral("Unable to load file")}));
        QCOMPARE(asked_.size(), std::size_t{1});
        QCOMPARE(asked_.front().text, std::string("Unable to load file"));
        QVERIFY(dlg_->WorkFile.isEmpty());
        QVERIFY(dlg_->read_pb->isHidden());
        QVERIFY(dlg_->load_btn->isEnabled());
    }

    // Closing the window mid-read waits for nothing: the read's result is dropped when it
    // ends, with the window open (closed only) or gone.
    void closingMidReadDropsTheRead() {
        Load(WriteDng("photo.dng"));
        QVERIFY(dlg_->ReadingPicture());
        QVERIFY(dlg_->close());
        QVERIFY(!dlg_->ReadingPicture());
        FinishReads();
        QCOMPARE(Renders(), 0);
        QVERIFY(dlg_->Session().Picture.IsEmpty());

        Close();
        Open();
        Load(WriteDng("photo.dng"));
        QVERIFY(dlg_->ReadingPicture());
        dlg_.reset();
        FinishReads();
    }
};

int main(int argc, char* argv[]) {
    return RunWindowTest<MainDlgRawTest>(argc, argv);
}

#include "MainDlgRawTest.moc"
