// The selection panel: colour models, several colours, the soft edge, region seeds and the brush.
#include "MainWindowFixture.h"
#include "engine/formats/JpegWriter.h"
#include "engine/mask/MaskFilter.h"
#include "program/SelectionHistory.h"

#include <cmath>

using namespace tintavo;
using namespace tintavo::test;

class MainDlgSelectionTest : public QObject, private MainWindowFixture {
    Q_OBJECT

private slots:
    void init() { Open(); }
    void cleanup() { Close(); }

    // A panel change renders once and is one undo step; the choice outlives the window.
    void selectionPanelRendersUndoesAndIsKept() {
        SetThresholds(40);
        Load(WriteJpeg(root() / "photo.jpg", 300, 200));
        dlg_->ZoomWindow1Click();
        TZoomWindow* zoom = dlg_->ZoomWindow;
        const int before = Renders();
        zoom->ModelBox->setCurrentIndex(1);
        QCOMPARE(Renders(), before + 1);
        QVERIFY(dlg_->Choice.Model == ColourModel::Hue);
        TBitmap32 render;
        TBitmap32 mask;
        RenderSelection(dlg_->Session().Picture, dlg_->PassOptions(), render, mask);
        QVERIFY(SameBitmap(Render(), render));
        dlg_->Undo1Click();
        QVERIFY(dlg_->Choice.Model == ColourModel::RgbBox);
        QCOMPARE(zoom->ModelBox->currentIndex(), 0);
        dlg_->Redo1Click();
        zoom->close();
        dlg_ = std::make_unique<TMainDlg>();
        QVERIFY(dlg_->Choice.Model == ColourModel::Hue);
    }

    // One Hue pick keeps the ball from its shadow to its light, the RGB box far less, no grey
    // is kept, and the export is the chosen selection's.
    void hueKeepsTheShadedBallWhole() {
        Load(WriteBall(root() / "ball.jpg"));
        TZoomView* view = ZoomAtOneToOne();
        Click(view, Over(view, 150, 80));
        const auto inBall = [](int x, int y) { return std::hypot(x - 120, y - 80) <= 57; };
        const auto onGrey = [](int x, int y) {
            return std::hypot(x - 120, y - 80) >= 64 && (x >= 44 || y >= 44);
        };
        int area = 0;
        for (int y = 0; y < 160; ++y) {
            for (int x = 0; x < 240; ++x) {
                area += inBall(x, y) ? 1 : 0;
            }
        }
        const int byBox = CountKept(Mask(), inBall);
        dlg_->ZoomWindow->ModelBox->setCurrentIndex(1);
        const int byHue = CountKept(Mask(), inBall);
        QVERIFY2(byHue >= area * 97 / 100, qPrintable(QString::number(byHue)));
        QVERIFY2(byBox < area * 60 / 100, qPrintable(QString::number(byBox)));
        QCOMPARE(CountKept(Mask(), onGrey), 0);
        QVERIFY(SameBitmap(Render(), ExpectedSelection()));
        QVERIFY(ShowsInLeftView(Render()));
        const fs::path out = root() / "hue.jpg";
        Choose(QString::fromStdString(out.string()));
        dlg_->save_btnClick();
        const std::vector<std::uint8_t> expected = EncodeJpeg(ExpectedSelection());
        QCOMPARE(test::readFile(out), std::string(expected.begin(), expected.end()));
    }

    // Shift+press adds a kept colour, Ctrl+press takes the nearest away; the soft edge and
    // the filter work on the chosen selection, and the views show its results.
    void severalColoursSoftEdgeAndFilter() {
        Load(WriteBall(root() / "ball.jpg"));
        TZoomView* view = ZoomAtOneToOne();
        Click(view, Over(view, 150, 80));
        QCOMPARE(dlg_->MoreColours.size(), std::size_t{0});
        Click(view, Over(view, 24, 24), Qt::ShiftModifier);
        QCOMPARE(dlg_->PassOptions().Colours.size(), std::size_t{2});
        QCOMPARE(Mask().PixelAt(24, 24), MaskKept);
        QCOMPARE(Mask().PixelAt(150, 80), MaskKept);
        QVERIFY(SameBitmap(Render(), ExpectedSelection()));

        dlg_->ZoomWindow->SoftEdge->setValue(6);
        QVERIFY(SameBitmap(Render(), ExpectedSelection()));
        QVERIFY(ShowsInLeftView(Render()));
        const TColor32 edge = Mask().PixelAt(8, 24); // on the square's left edge
        QVERIFY(edge != MaskKept && edge != MaskGreyed);

        dlg_->filter_btnClick();
        TBitmap32 hard;
        BuildHardMask(dlg_->Session().Picture, SelectionRule(dlg_->PassOptions()), hard);
        FilterMask(hard);
        TBitmap32 render;
        TBitmap32 mask;
        FinishSelection(dlg_->Session().Picture, hard, dlg_->PassOptions(), nullptr, render, mask);
        QVERIFY(SameBitmap(Render(), render));
        QVERIFY(SameBitmap(Mask(), mask));
        dlg_->showmask_btnClick();
        QVERIFY(ShowsInLeftView(mask));
        dlg_->showpic_btnClick();

        Click(view, Over(view, 24, 24), Qt::ControlModifier);
        QCOMPARE(dlg_->PassOptions().Colours.size(), std::size_t{1});
        QVERIFY(Mask().PixelAt(24, 24) == MaskGreyed);
        QVERIFY(SameBitmap(Render(), ExpectedSelection()));
    }

    // The soft edge follows the pass: the views show the hard edge at once and the soft one
    // once it is built; a pass while it is being built shows only its own soft edge.
    void softEdgeFollowsTheHardEdge() {
        Load(WriteBall(root() / "ball.jpg"));
        TZoomView* view = ZoomAtOneToOne();
        Click(view, Over(view, 150, 80));
        const auto selection = [&](int feather) {
            SelectionOptions options = dlg_->PassOptions();
            options.Feather = feather;
            TBitmap32 render;
            TBitmap32 mask;
            RenderSelection(dlg_->Session().Picture, options, render, mask);
            return render;
        };
        QSpinBox* softEdge = dlg_->ZoomWindow->SoftEdge;
        softEdge->setValue(8);
        QVERIFY(dlg_->SoftEdgePending());
        QVERIFY(ShowsInLeftView(selection(0)));
        QTRY_VERIFY(ShowsInLeftView(selection(8)));
        QVERIFY(!dlg_->SoftEdgePending());

        softEdge->setValue(20);
        softEdge->setValue(3);
        QVERIFY(ShowsInLeftView(selection(0)));
        QTRY_VERIFY(!dlg_->SoftEdgePending());
        QTest::qWait(20); // nothing of the earlier pass arrives afterwards
        QVERIFY(ShowsInLeftView(selection(3)));
        QVERIFY(SameBitmap(Render(), selection(3)));
    }

    // In the connected region mode a press keeps the disc it lands on and not its twin; Shift
    // adds the twin, Ctrl takes it away again, and undo and redo bring the seeds back.
    void regionSeedsFollowUndoAndRedo() {
        SetThresholds(40);
        Load(WriteTwoDiscs(root() / "discs.jpg"));
        TZoomView* view = ZoomAtOneToOne();
        TZoomWindow* zoom = dlg_->ZoomWindow;
        Click(view, Over(view, 60, 80));
        zoom->RegionBox->setCurrentIndex(1);
        QCOMPARE(dlg_->Choice.Regions.Mode, RegionMode::Connected);
        QCOMPARE(Mask().PixelAt(180, 80), MaskKept); // no seed yet: every red pixel kept
        const auto kept = [this] {
            return QString::fromLatin1(Mask().PixelAt(60, 80) == MaskKept ? "L" : "-") +
                   QString::fromLatin1(Mask().PixelAt(180, 80) == MaskKept ? "R" : "-");
        };
        Click(view, Over(view, 60, 80));
        QCOMPARE(dlg_->Seeds.size(), std::size_t{1});
        QCOMPARE(kept(), QStringLiteral("L-"));
        QVERIFY(SameBitmap(Render(), ExpectedSelection()));
        Click(view, Over(view, 180, 80), Qt::ShiftModifier);
        QCOMPARE(kept(), QStringLiteral("LR"));
        Click(view, Over(view, 175, 85), Qt::ControlModifier);
        QCOMPARE(dlg_->Seeds.size(), std::size_t{1});
        QCOMPARE(kept(), QStringLiteral("L-"));
        // A press on the grey between them removes nothing.
        Click(view, Over(view, 120, 80), Qt::ControlModifier);
        QCOMPARE(dlg_->Seeds.size(), std::size_t{1});

        dlg_->Undo1Click();
        QCOMPARE(kept(), QStringLiteral("LR"));
        QCOMPARE(dlg_->Seeds.size(), std::size_t{2});
        dlg_->Undo1Click();
        QCOMPARE(kept(), QStringLiteral("L-"));
        dlg_->Redo1Click();
        QCOMPARE(kept(), QStringLiteral("LR"));
        dlg_->Redo1Click();
        QCOMPARE(kept(), QStringLiteral("L-"));
        // A plain press starts over with its own seed.
        Click(view, Over(view, 180, 80));
        QCOMPARE(kept(), QStringLiteral("-R"));
        // Near keeps nothing beyond its radius.
        zoom->RegionBox->setCurrentIndex(2);
        zoom->NearRadius->setValue(10);
        QCOMPARE(Mask().PixelAt(180, 80), MaskKept);
        QCOMPARE(Mask().PixelAt(180, 95), MaskGreyed);
        QVERIFY(SameBitmap(Render(), ExpectedSelection()));
        // Refined edges: the results are the engine's.
        zoom->RefineEdges->setValue(4);
        QVERIFY(SameBitmap(Render(), ExpectedSelection()));
        zoom->RegionBox->setCurrentIndex(0);
        zoom->RefineEdges->setValue(0);
    }

    // A stroke greys (or keeps) what it covers, stays across renders, filters and undo steps
    // of other kinds, is an undo step itself, is exported, and goes with the next Load.
    void brushStrokesStayUntilTheNextLoad() {
        const QString ball = WriteBall(root() / "ball.jpg");
        Load(ball);
        TZoomView* view = ZoomAtOneToOne();
        Click(view, Over(view, 150, 80));
        const TBitmap32 unpainted = Copy(Render());
        TZoomWindow* zoom = dlg_->ZoomWindow;
        zoom->BrushBox->setCurrentIndex(2); // grey
        zoom->BrushRadius->setValue(6);
        zoom->BrushSoftness->setValue(0);
        const int steps = dlg_->History->Stack().count();
        const int renders = Renders();
        SendMouse(view, QEvent::MouseButtonPress, Over(view, 150, 80), Qt::LeftButton);
        SendMouse(view, QEvent::MouseMove, Over(view, 170, 80), Qt::LeftButton);
        SendMouse(view, QEvent::MouseButtonRelease, Over(view, 170, 80), Qt::LeftButton);
        QCOMPARE(Renders(), renders); // painting needs no pass
        QCOMPARE(dlg_->History->Stack().count(), steps + 1);
        QCOMPARE(dlg_->rbase_txt->Value(), static_cast<int>(RedOf(unpainted.PixelAt(150, 80))));
        const auto painted = [&] {
            return Mask().PixelAt(160, 80) == MaskGreyed && Mask().PixelAt(150, 86) == MaskGreyed &&
                   Mask().PixelAt(160, 90) == MaskKept &&
                   Render().PixelAt(220, 140) == unpainted.PixelAt(220, 140);
        };
        QVERIFY(painted());
        QVERIFY(ShowsInLeftView(Render()));

        // A render and a filter keep it; undo takes it away only at its own step.
        dlg_->dist_r->setValue(60);
        QVERIFY(painted());
        QVERIFY(ShowsInLeftView(Render()));
        dlg_->filter_btnClick();
        QVERIFY(painted());
        const fs::path out = root() / "painted.jpg";
        Choose(QString::fromStdString(out.string()));
        dlg_->save_btnClick();
        const std::vector<std::uint8_t> expected = EncodeJpeg(Render());
        QCOMPARE(test::readFile(out), std::string(expected.begin(), expected.end()));
        dlg_->Undo1Click(); // the filter
        dlg_->Undo1Click(); // the threshold
        QVERIFY(painted());
        dlg_->Undo1Click(); // the stroke
        QVERIFY(SameBitmap(Render(), unpainted));
        dlg_->Redo1Click();
        QVERIFY(painted());

        // Keep paints colour back onto the grey background; Clear takes every stroke away.
        zoom->BrushBox->setCurrentIndex(1);
        SendMouse(view, QEvent::MouseButtonPress, Over(view, 20, 140), Qt::LeftButton);
        SendMouse(view, QEvent::MouseButtonRelease, Over(view, 20, 140), Qt::LeftButton);
        QCOMPARE(Mask().PixelAt(20, 140), MaskKept);
        zoom->ClearStrokes->click();
        QVERIFY(SameBitmap(Render(), unpainted));
        QCOMPARE(Mask().PixelAt(160, 80), MaskKept);
        dlg_->Undo1Click();
        QCOMPARE(Mask().PixelAt(20, 140), MaskKept);

        // A load starts with no strokes: the written render, byte for byte.
        Load(ball);
        QVERIFY(!dlg_->HasStrokes());
        QCOMPARE(Mask().PixelAt(160, 80), MaskKept);
        QVERIFY(SameBitmap(Render(), unpainted));
        // The brush's size and softness outlive the window; it starts switched off.
        zoom->close();
        dlg_ = std::make_unique<TMainDlg>();
        dlg_->ZoomWindow1Click();
        QCOMPARE(dlg_->ZoomWindow->BrushRadius->value(), 6);
        QCOMPARE(dlg_->ZoomWindow->BrushSoftness->value(), 0);
        QCOMPARE(dlg_->ZoomWindow->BrushBox->currentIndex(), 0);
    }
};

int main(int argc, char* argv[]) {
    return RunWindowTest<MainDlgSelectionTest>(argc, argv);
}

#include "MainDlgSelectionTest.moc"
