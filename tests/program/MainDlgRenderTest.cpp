// The render as the thresholds, the presets and the Central Color drive it, the filter, and
// the choice between the picture and the mask in the left view.
#include "MainWindowFixture.h"
#include "engine/formats/JpegWriter.h"
#include "engine/mask/MaskFilter.h"
#include "files/PictureFiles.h"

using namespace tintavo;
using namespace tintavo::test;

class MainDlgRenderTest : public QObject, private MainWindowFixture {
    Q_OBJECT

private slots:
    void init() { Open(); }
    void cleanup() { Close(); }

    void loadRendersOnceWhenThresholdsAreAt40() {
        SetThresholds(40);
        const QString picture = WriteJpeg(root() / "photo.jpg", 64, 48);
        Load(picture);
        QCOMPARE(Renders(), 1);
        QCOMPARE(Count(QStringLiteral("Loading : ") + picture), 1);
        // The newest line is first: the render comes after the load.
        QVERIFY(QString::fromStdString(dlg_->RunLog->Lines()[0])
                    .endsWith(QStringLiteral("Rendering...")));
        QCOMPARE(dlg_->filename_txt->text(), picture);
        const QString work = DataFilePath(QStringLiteral(".jpg"));
        QCOMPARE(dlg_->WorkFile, work);
        QVERIFY(work.endsWith(QStringLiteral("/Orvane/Tintavo/Tintavo.jpg")));
        QCOMPARE(test::readFile(work.toStdString()), test::readFile(picture.toStdString()));
        QCOMPARE(dlg_->PictureWidth, 64);
        QCOMPARE(dlg_->PictureHeight, 48);
        QVERIFY(dlg_->save_btn->isEnabled());
        QVERIFY(!dlg_->img->isHidden());
        QVERIFY(!dlg_->orgimg->isHidden());
        QCOMPARE(dlg_->pb->value(), 0);
        QCOMPARE(dlg_->pb->maximum(), 48);
        QVERIFY(SameBitmap(Render(), Expected(0, 0, 0, 40)));
        QVERIFY(ShowsInLeftView(Render()));
        // The chooser offers the loaded picture next time, for a load or an export.
        Choose(std::nullopt);
        dlg_->save_btnClick();
        QCOMPARE(chooserSaw_.back(), picture);
    }

    void loadAfterNarrowRendersFourTimes() {
        SetThresholds(15);
        Load(WriteJpeg(root() / "photo.jpg", 32, 32));
        QCOMPARE(Renders(), 4);
        QCOMPARE(dlg_->distb_lbl->text(), QStringLiteral("40"));
        QVERIFY(SameBitmap(Render(), Expected(0, 0, 0, 40)));
    }

    void loadKeepsTheCentralColourAndClearsMask() {
        SetThresholds(40);
        Load(WriteJpeg(root() / "a.jpg", 32, 32));
        dlg_->rbase_txt->setText(QStringLiteral("120"));
        dlg_->showmask_btnClick();
        Load(WriteJpeg(root() / "b.jpg", 48, 16));
        QCOMPARE(dlg_->rbase_txt->text(), QStringLiteral("120"));
        QVERIFY(!dlg_->ShowMask);
        QVERIFY(ShowsInLeftView(Render()));
    }

    void renderFollowsTheCentralColourAndThresholds() {
        SetThresholds(40);
        Load(WriteJpeg(root() / "photo.jpg", 40, 30));
        dlg_->rbase_txt->setText(QStringLiteral("100"));
        dlg_->gbase_txt->setText(QStringLiteral("80"));
        dlg_->bbase_txt->setText(QStringLiteral("60"));
        // Typing the Central Color renders nothing.
        QCOMPARE(Renders(), 1);
        dlg_->process_btnClick();
        QVERIFY(SameBitmap(Render(), Expected(100, 80, 60, 40)));
        // A Central Color out of range keeps no pixel with a threshold below 45.
        dlg_->rbase_txt->setText(QStringLiteral("300"));
        dlg_->process_btnClick();
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 40; ++x) {
                QCOMPARE(Mask().PixelAt(x, y), MaskGreyed);
            }
        }
        // Reset: thresholds 255 keep every pixel of a Central Color in range.
        dlg_->rbase_txt->setText(QStringLiteral("10"));
        dlg_->reset_btnClick();
        QCOMPARE(dlg_->distr_lbl->text(), QStringLiteral("255"));
        QVERIFY(SameBitmap(Render(), dlg_->Session().Picture));
    }

    void presetsRenderAtMostOnce() {
        SetThresholds(40);
        Load(WriteJpeg(root() / "photo.jpg", 16, 16));
        int before = Renders();
        dlg_->narrow_btnClick();
        QCOMPARE(Renders(), before + 1);
        for (QLabel* label : {dlg_->distr_lbl, dlg_->distg_lbl, dlg_->distb_lbl}) {
            QCOMPARE(label->text(), QStringLiteral("15"));
        }
        QVERIFY(!dlg_->RenderLock);
        // Again: nothing moves, nothing renders.
        dlg_->narrow_btnClick();
        QCOMPARE(Renders(), before + 1);
        // Blue already at the preset: red and green change, no render follows.
        dlg_->dist_r->setValue(40);
        before = Renders();
        dlg_->narrow_btnClick();
        QCOMPARE(Renders(), before);
        QCOMPARE(dlg_->distr_lbl->text(), QStringLiteral("15"));
        dlg_->medium_btnClick();
        dlg_->large_btnClick();
        dlg_->reset_btnClick();
        QCOMPARE(Renders(), before + 3);
        QCOMPARE(dlg_->dist_g->value(), 255);
        // A slider moved by the user renders at each step.
        dlg_->dist_g->triggerAction(QAbstractSlider::SliderSingleStepSub);
        QCOMPARE(Renders(), before + 4);
        QCOMPARE(dlg_->distg_lbl->text(), QStringLiteral("254"));
        // ... and also when the step leaves it where it was, or the thumb is let go,
        dlg_->dist_g->triggerAction(QAbstractSlider::SliderToMaximum);
        dlg_->dist_g->triggerAction(QAbstractSlider::SliderToMaximum);
        QCOMPARE(Renders(), before + 6);
        dlg_->dist_g->setSliderDown(true);
        dlg_->dist_g->setSliderDown(false);
        QCOMPARE(Renders(), before + 7);
        QCOMPARE(dlg_->distg_lbl->text(), QStringLiteral("255"));
        // ... but the program setting a slider where it stands runs nothing.
        dlg_->dist_g->setValue(255);
        QCOMPARE(Renders(), before + 7);
    }

    // A drag brings the left view up to date from the pixels it shows; whatever reads the
    // full results right after it (Save, Filter) gets those of the final settings.
    void aDragShowsAndExportsItsFinalSettings() {
        SetThresholds(40);
        Load(WriteJpeg(root() / "photo.jpg", 640, 480));
        dlg_->rbase_txt->setText(QStringLiteral("120"));
        dlg_->gbase_txt->setText(QStringLiteral("90"));
        const int before = Renders();
        for (int i = 0; i < 7; ++i) {
            dlg_->dist_r->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            dlg_->dist_g->triggerAction(QAbstractSlider::SliderSingleStepSub);
        }
        QCOMPARE(Renders(), before + 14);
        TBitmap32 render;
        TBitmap32 mask;
        RenderPixels(dlg_->Session().Picture, CentralColor{120, 90, 0}, Thresholds{47, 33, 40},
                     render, mask);
        QVERIFY(ShowsInLeftView(render));
        dlg_->showmask_btnClick();
        QVERIFY(ShowsInLeftView(mask));

        const fs::path target = root() / "drag.jpg";
        Choose(QString::fromStdString(target.string()));
        dlg_->save_btnClick();
        const std::vector<std::uint8_t> expected = EncodeJpeg(render);
        QCOMPARE(test::readFile(target), std::string(expected.begin(), expected.end()));

        dlg_->dist_r->triggerAction(QAbstractSlider::SliderSingleStepSub);
        dlg_->filter_btnClick();
        RenderPixels(dlg_->Session().Picture, CentralColor{120, 90, 0}, Thresholds{46, 33, 40},
                     render, mask);
        FilterMask(mask);
        QVERIFY(ShowsInLeftView(mask));
        QVERIFY(SameBitmap(Mask(), mask));
        tintavo::RecomposePicture(dlg_->Session().Picture, mask, render);
        QVERIFY(SameBitmap(Render(), render));
    }

    void filterCleansTheMaskAndRebuildsThePicture() {
        dlg_->filter_btnClick();
        QCOMPARE(Count(QStringLiteral("Filtering...")), 0);

        SetThresholds(40);
        Load(WriteJpeg(root() / "photo.jpg", 64, 64));
        dlg_->rbase_txt->setText(QStringLiteral("120"));
        dlg_->gbase_txt->setText(QStringLiteral("120"));
        dlg_->bbase_txt->setText(QStringLiteral("120"));
        dlg_->process_btnClick();
        TBitmap32 mask = Copy(Mask());
        FilterMask(mask);
        TBitmap32 render;
        tintavo::RecomposePicture(dlg_->Session().Picture, mask, render);

        dlg_->filter_btnClick();
        QCOMPARE(Count(QStringLiteral("Filtering...")), 1);
        QVERIFY(SameBitmap(Mask(), mask));
        QVERIFY(SameBitmap(Render(), render));
        QVERIFY(ShowsInLeftView(render));
        // "Picture" afterwards shows the recomposed picture; "Mask" the cleaned mask.
        dlg_->showmask_btnClick();
        QVERIFY(ShowsInLeftView(mask));
        dlg_->showpic_btnClick();
        QVERIFY(ShowsInLeftView(render));
    }

    // A full-resolution build moves the progress bar forward through the picture's rows to its
    // end and leaves it at 0: Save's under the thresholds and under a colour model, Filter's.
    void theProgressBarFollowsAFullResolutionBuild() {
        SetThresholds(40);
        Load(WriteJpeg(root() / "photo.jpg", 64, 48));
        QCOMPARE(dlg_->pb->maximum(), 48);
        QSignalSpy moved(dlg_->pb, &QProgressBar::valueChanged);
        // Several steps forward, the last at the bar's end, then back to 0.
        const auto followedTheRows = [&] {
            QList<int> values;
            for (const QList<QVariant>& arguments : std::as_const(moved)) {
                values.append(arguments.value(0).toInt());
            }
            moved.clear();
            if (values.size() < 3 || values.last() != 0 || values[values.size() - 2] != 48) {
                qWarning() << "progress values" << values;
                return false;
            }
            for (qsizetype i = 1; i + 1 < values.size(); ++i) {
                if (values[i] <= values[i - 1]) {
                    qWarning() << "progress values" << values;
                    return false;
                }
            }
            return true;
        };
        Choose(QString::fromStdString((root() / "result.jpg").string()));
        dlg_->save_btnClick();
        QVERIFY(fs::exists(root() / "result.jpg"));
        QVERIFY(followedTheRows());
        QCOMPARE(dlg_->pb->value(), 0);

        dlg_->ZoomWindow1Click();
        dlg_->ZoomWindow->ModelBox->setCurrentIndex(1);
        moved.clear();
        Choose(QString::fromStdString((root() / "hue.jpg").string()));
        dlg_->save_btnClick();
        QVERIFY(fs::exists(root() / "hue.jpg"));
        QVERIFY(followedTheRows());
        QCOMPARE(dlg_->pb->value(), 0);

        // Filter builds the results it cleans: the bar follows that build too.
        dlg_->ZoomWindow->ModelBox->setCurrentIndex(0);
        moved.clear();
        dlg_->filter_btnClick();
        QCOMPARE(Count(QStringLiteral("Filtering...")), 1);
        QVERIFY(followedTheRows());
        QCOMPARE(dlg_->pb->value(), 0);
    }

    void maskAndPictureChooseTheLeftView() {
        dlg_->showmask_btnClick();
        QVERIFY(dlg_->ShowMask);
        QVERIFY(dlg_->img->Shown().IsEmpty());
        SetThresholds(40);
        Load(WriteJpeg(root() / "photo.jpg", 32, 24));
        dlg_->showmask_btnClick();
        QVERIFY(ShowsInLeftView(Mask()));
        // A threshold change re-renders and keeps the mask on show.
        dlg_->dist_r->setValue(90);
        QVERIFY(ShowsInLeftView(Mask()));
        QVERIFY(SameBitmap(dlg_->Session().Picture, Copy(dlg_->Session().Picture)));
        dlg_->showpic_btnClick();
        QVERIFY(!dlg_->ShowMask);
        QVERIFY(ShowsInLeftView(Render()));
    }
};

int main(int argc, char* argv[]) {
    return RunWindowTest<MainDlgRenderTest>(argc, argv);
}

#include "MainDlgRenderTest.moc"
