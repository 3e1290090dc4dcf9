// The zoom window as the main window wires it: probing and picking, zoom and scroll, the compare
// views and the tolerance drag, the Subject choice.
#include "MainWindowFixture.h"
#include "platform/Registry.h"
#include "program/SelectionHistory.h"
#include "services/U_TovikUtils.h"

#include <QStandardItemModel>

using namespace tintavo;
using namespace tintavo::test;

class MainDlgZoomTest : public QObject, private MainWindowFixture {
    Q_OBJECT

    // The zoom window's Subject choice.
    QStandardItem* SubjectItem() const {
        auto* items = qobject_cast<QStandardItemModel*>(dlg_->ZoomWindow->RegionBox->model());
        return items->item(static_cast<int>(RegionMode::Subject));
    }

private slots:
    void init() { Open(); }
    void cleanup() { Close(); }

    // At 100 % the zoom window probes the very pixel drawn under the pointer, and a click
    // there sets the Central Color and renders as the same pixel pressed on a main view.
    void zoomWindowProbesAndPicksAsTheMainViews() {
        SetThresholds(40);
        Load(WriteJpeg(root() / "photo.jpg", 1000, 800));
        // "View" sits right before "?".
        const QList<QAction*> menus = dlg_->menuBar()->actions();
        QCOMPARE(menus.at(menus.size() - 2)->text(), QStringLiteral("View"));
        QCOMPARE(dlg_->ZoomWindow1->shortcut(), QKeySequence(QStringLiteral("Ctrl+E")));
        dlg_->ZoomWindow1->trigger();
        TZoomWindow* zoom = dlg_->ZoomWindow;
        QVERIFY(zoom != nullptr && zoom->isVisible());
        QCOMPARE(zoom->windowTitle(), QStringLiteral("Zoom - Tintavo"));
        QTest::keyClick(zoom->View, Qt::Key_1);
        QCOMPARE(zoom->View->Zoom(), 1.0);
        const QPoint corner = *zoom->View->PictureAt(QPointF(0, 0));
        // The picture as read (Space held) drawn 1:1: the probe reads what is drawn there.
        QTest::keyPress(zoom->View, Qt::Key_Space);
        zoom->View->grab();
        const QPointF at(266 - corner.x(), 266 - corner.y());
        SendMouse(zoom->View, QEvent::MouseMove, at, Qt::NoButton);
        const TColor32 col = dlg_->Session().Picture.PixelAt(266, 266);
        QCOMPARE(zoom->View->Drawn().PixelAt(static_cast<int>(at.x()), static_cast<int>(at.y())),
                 col);
        QCOMPARE(dlg_->r_txt->Value(), static_cast<int>(RedOf(col)));
        QCOMPARE(dlg_->b_txt->Value(), static_cast<int>(BlueOf(col)));
        QVERIFY(zoom->Status->text().contains(QStringLiteral("x 266  y 266")));
        QTest::keyRelease(zoom->View, Qt::Key_Space);

        const int before = Renders();
        SendMouse(zoom->View, QEvent::MouseButtonPress, at, Qt::LeftButton);
        SendMouse(zoom->View, QEvent::MouseButtonRelease, at, Qt::LeftButton);
        QCOMPARE(Renders(), before + 1);
        const fs::path fromZoom = root() / "zoom.jpg";
        Choose(QString::fromStdString(fromZoom.string()));
        dlg_->save_btnClick();
        const QString cc = dlg_->rbase_txt->text() + dlg_->gbase_txt->text();

        // The same pixel on the main view: 1000 x 800 is drawn 375 x 300 there.
        dlg_->rbase_txt->setText(QStringLiteral("0"));
        dlg_->imgMouseMove(dlg_->img, {}, 100, 100);
        dlg_->imgMouseDown(dlg_->img, Qt::LeftButton, {}, 100, 100);
        QCOMPARE(dlg_->rbase_txt->text() + dlg_->gbase_txt->text(), cc);
        const fs::path fromView = root() / "view.jpg";
        Choose(QString::fromStdString(fromView.string()));
        dlg_->save_btnClick();
        QCOMPARE(test::readFile(fromZoom), test::readFile(fromView));
        // A drag pans instead of picking.
        SendMouse(zoom->View, QEvent::MouseButtonPress, at, Qt::LeftButton);
        SendMouse(zoom->View, QEvent::MouseMove, at + QPointF(30, 20), Qt::LeftButton);
        SendMouse(zoom->View, QEvent::MouseButtonRelease, at + QPointF(30, 20), Qt::LeftButton);
        QCOMPARE(Renders(), before + 2);
        QCOMPARE(*zoom->View->PictureAt(QPointF(0, 0)), corner - QPoint(30, 20));
    }

    // Zoom and pan stop at their limits, a tiny window still draws, and the zoom window
    // follows the left view and keeps its zoom as a setting.
    void zoomWindowClampsFollowsAndKeepsItsZoom() {
        SetThresholds(40);
        Load(WriteJpeg(root() / "photo.jpg", 300, 200));
        dlg_->ZoomWindow1Click();
        TZoomView* view = dlg_->ZoomWindow->View;
        view->ZoomTo(1000, QPointF(5, 5));
        QCOMPARE(view->Zoom(), TZoomView::MaxZoom);
        view->ZoomTo(0, QPointF(5, 5));
        QCOMPARE(view->Zoom(), TZoomView::MinZoom);
        QTest::keyClick(view, Qt::Key_0);
        QVERIFY(view->Fits());
        dlg_->showmask_btnClick();
        view->grab();
        TBitmap32 mask;
        TBitmap32 render;
        RenderPixels(dlg_->Session().Picture, CentralColor{}, Thresholds{40, 40, 40}, render, mask);
        const TBitmap32& drawn = view->Drawn();
        QVERIFY(drawn.Width() > 300);
        const QPointF origin = view->DrawnRect().topLeft();
        for (int y = 0; y < drawn.Height(); y += 7) {
            for (int x = 0; x < drawn.Width(); x += 5) {
                const QPoint at = *view->PictureAt(origin + QPointF(x, y));
                QCOMPARE(drawn.PixelAt(x, y), mask.PixelAt(at.x(), at.y()));
            }
        }
        QTest::keyClick(view, Qt::Key_Plus);
        QTest::keyClick(view, Qt::Key_Plus);
        dlg_->ZoomWindow->resize(2, 2);
        QVERIFY(!dlg_->ZoomWindow->grab().isNull());
        const QString kept = view->ZoomText();
        dlg_->ZoomWindow->close();
        const auto value = platform::RegReadValue(platform::RegRoot::CurrentUser,
                                                  ProductKeyPath("Tintavo"), "ZoomWindowZoom");
        QVERIFY(value.has_value());
        QCOMPARE(QString::fromStdString(value->data), kept);
    }

    // The split view draws the picture as read left of its divider and the result right of it;
    // the overlay tints the greyed part and leaves the kept part as it is. A right drag to the
    // side moves the tolerance (one undo step); a right click still sets the colour.
    void compareViewsAndTheToleranceDrag() {
        SetThresholds(40);
        Load(WriteTwoDiscs(root() / "discs.jpg"));
        TZoomView* view = ZoomAtOneToOne();
        TZoomWindow* zoom = dlg_->ZoomWindow;
        zoom->RegionBox->setCurrentIndex(1);
        Click(view, Over(view, 60, 80)); // the right disc greyed
        const TBitmap32& picture = dlg_->Session().Picture;
        const TBitmap32 result = Copy(Render());
        QVERIFY(picture.PixelAt(180, 80) != result.PixelAt(180, 80));
        const auto grabbed = [&](int x, int y) {
            const QImage image = view->grab().toImage();
            const QPointF at = Over(view, x, y);
            return static_cast<TColor32>(
                image.pixel(static_cast<int>(at.x()), static_cast<int>(at.y())));
        };
        zoom->CompareBox->setCurrentIndex(1);
        QCOMPARE(view->CompareMode(), TZoomView::Compare::Split);
        // The divider dragged to the far right: the right disc on the picture's side.
        const QPointF start(view->Divider() * view->width(), 10);
        SendMouse(view, QEvent::MouseButtonPress, start, Qt::LeftButton);
        SendMouse(view, QEvent::MouseMove, QPointF(view->width() - 2, 10), Qt::LeftButton);
        SendMouse(view, QEvent::MouseButtonRelease, QPointF(view->width() - 2, 10), Qt::LeftButton);
        QVERIFY(view->Divider() > 0.9);
        QCOMPARE(grabbed(180, 80), picture.PixelAt(180, 80) | 0xFF000000u);
        view->SetDivider(0.01);
        QCOMPARE(grabbed(180, 80), result.PixelAt(180, 80) | 0xFF000000u);
        QCOMPARE(grabbed(60, 80), result.PixelAt(60, 80) | 0xFF000000u);

        QTest::keyClick(view, Qt::Key_M);
        QCOMPARE(zoom->CompareBox->currentIndex(), 2);
        QCOMPARE(grabbed(60, 80), result.PixelAt(60, 80) | 0xFF000000u);
        const TColor32 greyed = result.PixelAt(180, 80);
        const std::uint32_t t = TZoomView::OverlayWeight;
        const auto mix = [t](std::uint32_t c, std::uint32_t tint) {
            return (c * (255u - t) + tint * t + 127u) / 255u;
        };
        const TColor32 tinted = 0xFF000000u |
                                mix(RedOf(greyed), qRed(TZoomView::OverlayTint)) << 16 |
                                mix(GreenOf(greyed), qGreen(TZoomView::OverlayTint)) << 8 |
                                mix(BlueOf(greyed), qBlue(TZoomView::OverlayTint));
        QCOMPARE(grabbed(180, 80), tinted);
        QTest::keyClick(view, Qt::Key_M);
        QCOMPARE(view->CompareMode(), TZoomView::Compare::Result);
        QCOMPARE(grabbed(180, 80), greyed | 0xFF000000u);

        // The tolerance: 20 pixels to the right is 10 more, live, and one undo step.
        const QPointF at = Over(view, 120, 20);
        const int undoable = dlg_->History->Stack().count();
        SendMouse(view, QEvent::MouseButtonPress, at, Qt::RightButton);
        SendMouse(view, QEvent::MouseMove, at + QPointF(10, 0), Qt::RightButton);
        QCOMPARE(dlg_->dist_r->value(), 45);
        SendMouse(view, QEvent::MouseMove, at + QPointF(20, 1), Qt::RightButton);
        SendMouse(view, QEvent::MouseButtonRelease, at + QPointF(20, 1), Qt::RightButton);
        QCOMPARE(dlg_->dist_r->value(), 50);
        QCOMPARE(dlg_->dist_b->value(), 50);
        QCOMPARE(dlg_->History->Stack().count(), undoable + 1);
        dlg_->Undo1Click();
        QCOMPARE(dlg_->dist_g->value(), 40);
        // Hue: its own tolerance.
        zoom->ModelBox->setCurrentIndex(1);
        SendMouse(view, QEvent::MouseButtonPress, at, Qt::RightButton);
        SendMouse(view, QEvent::MouseMove, at - QPointF(20, 0), Qt::RightButton);
        SendMouse(view, QEvent::MouseButtonRelease, at - QPointF(20, 0), Qt::RightButton);
        QCOMPARE(dlg_->Choice.HueTolerance, DefaultHueTolerance - 10);
        QCOMPARE(zoom->HueTolerance->value(), DefaultHueTolerance - 10);
        // A right click without a drag sets the Central Color there.
        zoom->RegionBox->setCurrentIndex(0);
        SendMouse(view, QEvent::MouseMove, Over(view, 180, 80), Qt::NoButton);
        SendMouse(view, QEvent::MouseButtonPress, Over(view, 180, 80), Qt::RightButton);
        SendMouse(view, QEvent::MouseButtonRelease, Over(view, 180, 80), Qt::RightButton);
        QCOMPARE(dlg_->rbase_txt->Value(), static_cast<int>(RedOf(picture.PixelAt(180, 80))));
    }

    // Without a model the choice is there, disabled, saying why; taken anyway (a kept
    // setting), it keeps what the colours keep, and nothing else changes.
    void subjectWithoutAModelSaysWhyAndChangesNothing() {
        SetThresholds(40);
        Load(WriteTwoDiscs(root() / "discs.jpg"));
        ZoomAtOneToOne();
        QStandardItem* subject = SubjectItem();
        QCOMPARE(subject->text(), QStringLiteral("Subject"));
        QVERIFY(!subject->isEnabled());
        QVERIFY2(subject->toolTip().contains(QStringLiteral("u2netp.onnx")),
                 qPrintable(subject->toolTip()));
        const TBitmap32 before = Copy(Render());
        SelectionOptions choice = dlg_->Choice;
        choice.Regions.Mode = RegionMode::Subject;
        dlg_->SetChoice(choice);
        QCOMPARE(dlg_->PassOptions().Regions.Mode, RegionMode::All);
        QVERIFY(SameBitmap(Render(), before));
    }

    // Found on its own thread once the picture opens; then a click keeps the subject clicked
    // alone, the overlay shows it, and undo takes the choice back.
    void subjectFoundInTheBackgroundKeepsTheClickedOne() {
        const fs::path model = TINTAVO_TEST_SUBJECT_MODEL;
        if (!fs::exists(model)) {
            QSKIP("no subject model here");
        }
        Close();
        subjectModel_ = model;
        Open();
        SetThresholds(40);
        Load(WriteTwoDiscs(root() / "discs.jpg"));
        TZoomView* view = ZoomAtOneToOne();
        TZoomWindow* zoom = dlg_->ZoomWindow;
        QStandardItem* subject = SubjectItem();
        QCOMPARE(subject->text(), QStringLiteral("Subject (finding...)"));
        QVERIFY(!subject->isEnabled());
        QVERIFY(zoom->ModelBox->isEnabled() && dlg_->dist_r->isEnabled());
        // Chosen before it is found (a kept setting, say): a full-resolution build waits for it.
        dlg_->ProbeAt(60, 80);
        dlg_->PickCentralColor();
        SelectionOptions choice = dlg_->Choice;
        choice.Regions.Mode = RegionMode::Subject;
        dlg_->SetChoice(choice);
        QVERIFY(BlueOf(Mask().PixelAt(60, 80)) > 200);
        QCOMPARE(BlueOf(Mask().PixelAt(5, 5)), 0u);
        QTRY_VERIFY_WITH_TIMEOUT(subject->isEnabled(), 120000);
        QCOMPARE(subject->text(), QStringLiteral("Subject"));
        zoom->RegionBox->setCurrentIndex(static_cast<int>(RegionMode::Subject));
        QCOMPARE(dlg_->Choice.Regions.Mode, RegionMode::Subject);
        Click(view, Over(view, 60, 80));
        const TBitmap32& mask = Mask();
        QVERIFY(BlueOf(mask.PixelAt(60, 80)) > 200);
        QCOMPARE(BlueOf(mask.PixelAt(180, 80)), 0u);
        QCOMPARE(BlueOf(mask.PixelAt(5, 5)), 0u);
        dlg_->Undo1Click(); // the click
        dlg_->Undo1Click(); // the choice
        QCOMPARE(dlg_->Choice.Regions.Mode, RegionMode::All);
        QCOMPARE(zoom->RegionBox->currentIndex(), 0);
    }
};

int main(int argc, char* argv[]) {
    return RunWindowTest<MainDlgZoomTest>(argc, argv);
}

#include "MainDlgZoomTest.moc"
