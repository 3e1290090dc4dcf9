// The picture views under the pointer: the probe's mapping from view points to picture pixels,
// and a press that sets the Central Color.
#include "MainWindowFixture.h"

using namespace tintavo;
using namespace tintavo::test;

class MainDlgProbeTest : public QObject, private MainWindowFixture {
    Q_OBJECT

private slots:
    // QtTest runs init before and cleanup after each test function, so each test starts with a
    // freshly opened window.
    void init() { Open(); }
    void cleanup() { Close(); }

    void probeMapsViewPointsToPicturePixels() {
        SetThresholds(40);
        Load(WriteJpeg(root() / "photo.jpg", 800, 600));
        const TBitmap32& source = dlg_->Session().Picture;
        // Compares the probe fields as text, so a field left empty or stale fails the comparison,
        // not only a wrong number.
        const auto probe = [&] {
            return QStringList{dlg_->r_txt->text(), dlg_->g_txt->text(), dlg_->b_txt->text()};
        };
        const auto expect = [&](int px, int py) {
            const TColor32 col = source.PixelAt(px, py);
            return QStringList{QString::number(RedOf(col)), QString::number(GreenOf(col)),
                               QString::number(BlueOf(col))};
        };
        // Each pair is a view point and the pixel it must probe. With an 800 x 600 picture the
        // view samples at a factor of 2, so (200,150) maps to (400,300) and (399,299) maps to
        // (798,598).
        const QList<std::pair<QPoint, QPoint>> cases = {
            {{0, 0}, {0, 0}}, {{200, 150}, {400, 300}}, {{399, 299}, {798, 598}}};
        for (const auto& [view, pixel] : cases) {
            dlg_->imgMouseMove(dlg_->orgimg, {}, view.x(), view.y());
            QCOMPARE(probe(), expect(pixel.x(), pixel.y()));
            // The left view probes the picture as read too, also while it shows the mask.
            dlg_->showmask_btnClick();
            // Clearing red first means the next comparison can only pass if the move on the left
            // view really wrote the fields again.
            dlg_->r_txt->clear();
            dlg_->imgMouseMove(dlg_->img, {}, view.x(), view.y());
            QCOMPARE(probe(), expect(pixel.x(), pixel.y()));
        }
        // Distances are absolute, an empty Central Color counting as 0.
        dlg_->imgMouseMove(dlg_->orgimg, {}, 200, 150);
        const int red = dlg_->r_txt->Value();
        QCOMPARE(dlg_->diffr_lbl->text(), QString::number(red));
        // With base = red + 20 the distance is |red - (red + 20)| = 20, and with base = green - 20
        // it is also 20, so both labels must read 20 whichever way the difference goes.
        dlg_->rbase_txt->SetValue(red + 20);
        dlg_->gbase_txt->SetValue(dlg_->g_txt->Value() - 20);
        dlg_->imgMouseMove(dlg_->orgimg, {}, 200, 150);
        QCOMPARE(dlg_->diffr_lbl->text(), QStringLiteral("20"));
        QCOMPARE(dlg_->diffg_lbl->text(), QStringLiteral("20"));
    }

    void probeIgnoresPointsOutsideThePicture() {
        SetThresholds(40);
        Load(WriteJpeg(root() / "square.jpg", 100, 100));
        // A 100 x 100 picture is sampled at a factor of 3: 299 / 3 = 99.67 truncates to 99, the
        // last pixel.
        dlg_->imgMouseMove(dlg_->orgimg, {}, 299, 299);
        QCOMPARE(dlg_->r_txt->Value(),
                 static_cast<int>(RedOf(dlg_->Session().Picture.PixelAt(99, 99))));
        // The 7 is a marker. The moves to x = 350 and x = -1 fall outside the picture and must
        // leave it untouched.
        dlg_->r_txt->setText(QStringLiteral("7"));
        dlg_->imgMouseMove(dlg_->orgimg, {}, 350, 10);
        dlg_->imgMouseMove(dlg_->orgimg, {}, -1, 10);
        QCOMPARE(dlg_->r_txt->text(), QStringLiteral("7"));

        Load(WriteJpeg(root() / "wide.jpg", 1920, 1080));
        dlg_->imgMouseMove(dlg_->orgimg, {}, 399, 224);
        QCOMPARE(dlg_->g_txt->Value(),
                 static_cast<int>(GreenOf(dlg_->Session().Picture.PixelAt(1915, 1075))));
        dlg_->g_txt->setText(QStringLiteral("7"));
        dlg_->imgMouseMove(dlg_->orgimg, {}, 100, 250);
        QCOMPARE(dlg_->g_txt->text(), QStringLiteral("7"));
    }

    void pressSetsTheCentralColourAndRenders() {
        // Before any picture: the zeros of the probe become the Central Color, nothing renders.
        for (IntegerField* f : {dlg_->r_txt, dlg_->g_txt, dlg_->b_txt}) {
            f->setText(QStringLiteral("0"));
        }
        // No picture is loaded yet, so the press copies the zeros into the Central Color but must
        // trigger no render.
        dlg_->imgMouseDown(dlg_->img, Qt::LeftButton, {}, 0, 0);
        QCOMPARE(dlg_->rbase_txt->text(), QStringLiteral("0"));
        QCOMPARE(Renders(), 0);

        SetThresholds(40);
        Load(WriteJpeg(root() / "square.jpg", 100, 100));
        dlg_->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg_.get()));
        // Real pointer events on the right view: a move probes, a right-button press sets.
        QTest::mouseMove(dlg_->orgimg, QPoint(150, 60));
        const QString red = dlg_->r_txt->text();
        const int before = Renders();
        // Sends real press and release events through Qt, and the right button is enough to set
        // the colour.
        QTest::mousePress(dlg_->orgimg, Qt::RightButton, {}, QPoint(150, 60));
        QTest::mouseRelease(dlg_->orgimg, Qt::RightButton, {}, QPoint(150, 60));
        QCOMPARE(dlg_->rbase_txt->text(), red);
        QCOMPARE(Renders(), before + 1);
        // On the picture's right edge line the press counts; beyond it, not.
        dlg_->imgMouseDown(dlg_->orgimg, Qt::LeftButton, {}, 300, 300);
        QCOMPARE(Renders(), before + 2);
        dlg_->imgMouseDown(dlg_->orgimg, Qt::LeftButton, {}, 301, 10);
        QCOMPARE(Renders(), before + 2);
    }

    void viewReportsMovesOutsideWhileAButtonIsHeld() {
        SetThresholds(40);
        Load(WriteJpeg(root() / "square.jpg", 100, 100));
        dlg_->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg_.get()));
        QList<std::pair<TImage32*, QPoint>> moves;
        connect(dlg_->img, &TImage32::MouseMove, this,
                [&](TImage32* s, Qt::KeyboardModifiers, int x, int y) {
                    moves.append({s, {x, y}});
                });
        // Because of Qt's implicit grab after a press, the view keeps receiving the move to (-30,
        // 500) even though that point is outside it, and must pass it on unchanged.
        QTest::mousePress(dlg_->img, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseMove(dlg_->img, QPoint(-30, 500));
        QTest::mouseRelease(dlg_->img, Qt::LeftButton, {}, QPoint(-30, 500));
        QVERIFY(!moves.isEmpty());
        QCOMPARE(moves.last().first, dlg_->img);
        QCOMPARE(moves.last().second, QPoint(-30, 500));
    }
};

int main(int argc, char* argv[]) {
    return RunWindowTest<MainDlgProbeTest>(argc, argv);
}

#include "MainDlgProbeTest.moc"
