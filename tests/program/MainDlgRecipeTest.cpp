// Recipes and the batch: the window's selection saved as a recipe that tintavo-cli reads to the
// window's very bytes, a recipe opened as one undo step, and the batch writing tintavo-cli's
// results.
#include "MainWindowFixture.h"
#include "program/BatchDialog.h"

#include <QListWidget>
#include <QProcess>
#include <QSignalSpy>
#include <QTreeWidget>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace tintavo;
using namespace tintavo::test;

namespace {

// Runs the built tintavo-cli; its exit status (-1 when it did not run).
int RunCli(const QStringList& args) {
    QProcess cli;
    cli.start(QStringLiteral(TINTAVO_CLI), args);
    if (!cli.waitForFinished(120000)) {
        return -1;
    }
    return cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
}

QString Str(const fs::path& path) {
    return QString::fromStdString(path.string());
}

} // namespace

class MainDlgRecipeTest : public QObject, private MainWindowFixture {
    Q_OBJECT

private slots:
    void init() { Open(); }
    void cleanup() { Close(); }

    // A selection tuned in the window (a hue model, a connected region from a click, a soft
    // edge, the filter), saved as a recipe: tintavo-cli with that recipe writes the bytes the
    // window's Save writes.
    void recipeSavedByTheWindowGivesTheWindowsExport() {
        SetThresholds(40);
        const QString photo = WriteTwoDiscs(root() / "discs.jpg");
        Load(photo);
        TZoomView* view = ZoomAtOneToOne();
        Click(view, Over(view, 60, 80));
        dlg_->ZoomWindow->RegionBox->setCurrentIndex(1);
        Click(view, Over(view, 60, 80));
        SelectionOptions choice = dlg_->Choice;
        choice.Model = ColourModel::Hue;
        choice.Feather = 3;
        dlg_->SetChoice(choice);
        dlg_->filter_btnClick();

        Choose(Str(root() / "window.png"));
        chooserPick_ = 2; // PNG
        dlg_->save_btnClick();
        QVERIFY(dlg_->SaveRecipe(Str(root() / "kept.recipe")));
        const std::string recipe = readFile(root() / "kept.recipe");
        QVERIFY(recipe.rfind("# tintavo recipe 1\n", 0) == 0);
        QVERIFY(recipe.find("format = png\n") != std::string::npos);
        QCOMPARE(
            RunCli({"--recipe", Str(root() / "kept.recipe"), photo, "-o", Str(root() / "cli.png")}),
            0);
        const std::string window = readFile(root() / "window.png");
        QVERIFY(!window.empty());
        QVERIFY(window == readFile(root() / "cli.png"));
    }

    // Opening a recipe puts its whole selection in place as one undo step, its picks scaled
    // from the picture they were chosen on; a bad one changes nothing and says why.
    void openRecipeIsOneStepWithPicksScaled() {
        SetThresholds(40);
        Load(WriteTwoDiscs(root() / "discs.jpg")); // 240 x 160
        const SelectionOptions before = dlg_->PassOptions();
        writeFile(root() / "half.recipe",
                  "# tintavo recipe 1\n[selection]\nmodel = hue\ncc = 10,20,30\n"
                  "hue-tolerance = 30\nregion = connected\npick = 90,40\npick-size = 120,80\n"
                  "newer = 1\n");
        QVERIFY(dlg_->OpenRecipe(Str(root() / "half.recipe")));
        QCOMPARE(dlg_->Choice.Model, ColourModel::Hue);
        QCOMPARE(dlg_->Choice.HueTolerance, 30);
        QCOMPARE(dlg_->Seeds, (std::vector<RegionSeed>{{180, 80}}));
        QCOMPARE(dlg_->rbase_txt->Value(), 10);
        QVERIFY(asked_.empty());
        QVERIFY(SameBitmap(Render(), ExpectedSelection()));
        dlg_->Undo1Click();
        QVERIFY(dlg_->PassOptions() == before);
        QVERIFY(dlg_->Seeds.empty());
        // Dropped on the window, a recipe opens as the menu opens it.
        dlg_->DroppedFiles =
            std::make_unique<QStringList>(QStringList{Str(root() / "half.recipe")});
        dlg_->FilesDropped(nullptr);
        QCOMPARE(dlg_->Choice.Model, ColourModel::Hue);
        dlg_->Undo1Click();

        writeFile(root() / "bad.recipe", "thresholds = 300\n");
        QVERIFY(!dlg_->OpenRecipe(Str(root() / "bad.recipe")));
        QCOMPARE(asked_.size(), std::size_t{1});
        QVERIFY(asked_.back().text.find("bad.recipe:1:") != std::string::npos);
        QVERIFY(dlg_->PassOptions() == before);

        // A point outside the picture it was picked on, scaled, once wrapped round to a pixel
        // before the picture and crashed the window: refused, naming the point.
        writeFile(root() / "far.recipe",
                  "cc = 10,20,30\nthresholds = 9\npick = 50331648,0\npick-size = 1,1\n");
        QVERIFY(!dlg_->OpenRecipe(Str(root() / "far.recipe")));
        QCOMPARE(asked_.size(), std::size_t{2});
        QVERIFY(asked_.back().text.find(
                    "--pick 50331648,0 lies outside the --pick-size picture (1 x 1)") !=
                std::string::npos);
        QVERIFY(dlg_->PassOptions() == before);

        // A FIFO is no recipe: refused at once, the window never waiting in its open. (Should
        // it wait, a writer coming and going after a while lets it go on, so the test ends.)
        const fs::path fifo = root() / "fifo.recipe";
        QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
        std::atomic<bool> returned{false};
        std::atomic<bool> waited{false};
        std::thread release([&] {
            for (int tick = 0; tick < 100 && !returned; ++tick) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            while (!returned) {
                waited = true;
                const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) {
                    ::close(writer);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        const bool opened = dlg_->OpenRecipe(Str(fifo));
        returned = true;
        release.join();
        QVERIFY(!waited);
        QVERIFY(!opened);
        QVERIFY(asked_.back().text.find("not a recipe (not a regular file)") != std::string::npos);
    }

    // The batch writes, for each picture, the bytes tintavo-cli writes with the same recipe,
    // and a cancelled batch leaves only whole results.
    void batchWritesTheClisResults() {
        SetThresholds(40);
        for (const char* folder : {"in", "window", "cli"}) {
            fs::create_directories(root() / folder);
        }
        Load(WriteTwoDiscs(root() / "in/discs.jpg"));
        TZoomView* view = ZoomAtOneToOne();
        Click(view, Over(view, 60, 80));
        dlg_->ZoomWindow->RegionBox->setCurrentIndex(1);
        Click(view, Over(view, 60, 80));
        WriteJpeg(root() / "in/small.jpg", 120, 80);
        WriteBall(root() / "in/ball.jpg");
        QVERIFY(dlg_->SaveRecipe(Str(root() / "kept.recipe")));

        for (const bool cancel : {false, true}) {
            TBatchDialog batch(
                dlg_.get(), [this](ExportType type) { return dlg_->RecipeOf(type); },
                ExportType::Jpeg);
            batch.AddPaths({Str(root() / "in")});
            QCOMPARE(batch.Pictures->count(), 3);
            batch.OutputFolder->setText(Str(root() / "window"));
            QSignalSpy finished(&batch, &TBatchDialog::Finished);
            QVERIFY(batch.Start());
            if (cancel) {
                batch.Cancel();
            }
            QVERIFY(finished.wait(120000));
            QVERIFY(!batch.Running());
            int done = 0;
            for (int row = 0; row < batch.Results->topLevelItemCount(); ++row) {
                const QString result = batch.Results->topLevelItem(row)->text(1);
                done += result == TBatchDialog::DoneText() ? 1 : 0;
                QVERIFY(result == TBatchDialog::DoneText() ||
                        (cancel && result == TBatchDialog::CancelledText()));
            }
            QVERIFY(cancel || done == 3);
            QCOMPARE(static_cast<int>(std::distance(fs::directory_iterator(root() / "window"),
                                                    fs::directory_iterator())),
                     cancel ? done : 3);
            if (cancel) {
                continue;
            }
            QCOMPARE(RunCli({"--recipe", Str(root() / "kept.recipe"), "--out-dir",
                             Str(root() / "cli"), Str(root() / "in/ball.jpg"),
                             Str(root() / "in/discs.jpg"), Str(root() / "in/small.jpg")}),
                     0);
            for (const char* name : {"ball.jpg", "discs.jpg", "small.jpg"}) {
                QVERIFY(!readFile(root() / "cli" / name).empty());
                QVERIFY(readFile(root() / "window" / name) == readFile(root() / "cli" / name));
            }
            fs::remove_all(root() / "window");
            fs::create_directories(root() / "window");
        }
    }

    // A result that would land on a picture of the batch fails, and the picture stays.
    void batchNeverReplacesAnInput() {
        SetThresholds(40);
        fs::create_directories(root() / "in");
        Load(WriteBall(root() / "in/ball.jpg"));
        const std::string input = readFile(root() / "in/ball.jpg");
        TBatchDialog batch(
            dlg_.get(), [this](ExportType type) { return dlg_->RecipeOf(type); }, ExportType::Jpeg);
        batch.AddPaths({Str(root() / "in/ball.jpg")});
        batch.OutputFolder->setText(Str(root() / "in"));
        QSignalSpy finished(&batch, &TBatchDialog::Finished);
        QVERIFY(batch.Start());
        QVERIFY(finished.wait(120000));
        QVERIFY(
            batch.Results->topLevelItem(0)->text(1).contains(QStringLiteral("names the input")));
        QVERIFY(readFile(root() / "in/ball.jpg") == input);
    }
};

QTEST_MAIN(MainDlgRecipeTest)
#include "MainDlgRecipeTest.moc"
