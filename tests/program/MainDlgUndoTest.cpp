// Undo and redo of every kind of step the window records.
#include "MainWindowFixture.h"
#include "program/SelectionHistory.h"

using namespace tintavo;
using namespace tintavo::test;

class MainDlgUndoTest : public QObject, private MainWindowFixture {
    Q_OBJECT

private slots:
    void init() { Open(); }
    void cleanup() { Close(); }

    // Every kind of step undoes to the selection and picture before it and redoes to the
    // one after it; runs of key steps and a drag are one step each, and undoing pushes none.
    void undoAndRedoEachKindOfStep() {
        SetThresholds(40);
        Load(WriteJpeg(root() / "photo.jpg", 32, 24));
        QVERIFY(!dlg_->Undo1->isEnabled());
        QVERIFY(!dlg_->Redo1->isEnabled());
        struct State {
            QStringList values;
            TBitmap32 render;
        };
        const auto state = [this] {
            QStringList values;
            for (const IntegerField* f : {dlg_->rbase_txt, dlg_->gbase_txt, dlg_->bbase_txt}) {
                values.append(QString::number(f->Value()));
            }
            for (const QSlider* s : {dlg_->dist_r, dlg_->dist_g, dlg_->dist_b}) {
                values.append(QString::number(s->value()));
            }
            return State{values, Copy(Render())};
        };
        std::vector<State> states;
        states.push_back(state());
        // A press on the picture.
        dlg_->imgMouseMove(dlg_->orgimg, {}, 100, 60);
        dlg_->imgMouseDown(dlg_->orgimg, Qt::LeftButton, {}, 100, 60);
        states.push_back(state());
        // Typed values that a pass then uses.
        dlg_->rbase_txt->setText(QStringLiteral("120"));
        dlg_->process_btnClick();
        states.push_back(state());
        // A preset.
        dlg_->narrow_btnClick();
        states.push_back(state());
        // A run of key steps on one slider.
        for (int i = 0; i < 3; ++i) {
            dlg_->dist_r->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        }
        states.push_back(state());
        // A drag from press to release.
        dlg_->dist_g->setSliderDown(true);
        dlg_->dist_g->setSliderPosition(30);
        dlg_->dist_g->setSliderPosition(35);
        dlg_->dist_g->setSliderDown(false);
        states.push_back(state());
        // The filter, then Reset.
        dlg_->filter_btnClick();
        states.push_back(state());
        dlg_->reset_btnClick();
        states.push_back(state());
        QCOMPARE(dlg_->History->Stack().count(), 7);
        QVERIFY(!SameBitmap(states[5].render, states[6].render)); // the filter changed it

        const auto expect = [&](std::size_t i) {
            const State now = state();
            QCOMPARE(now.values, states[i].values);
            QVERIFY(SameBitmap(now.render, states[i].render));
            QVERIFY(ShowsInLeftView(states[i].render));
        };
        for (std::size_t i = states.size() - 1; i-- > 0;) {
            const int renders = Renders();
            dlg_->Undo1->trigger();
            QCOMPARE(Renders(), renders + 1);
            expect(i);
        }
        QVERIFY(!dlg_->Undo1->isEnabled());
        for (std::size_t i = 1; i < states.size(); ++i) {
            dlg_->Redo1->trigger();
            expect(i);
        }
        QVERIFY(!dlg_->Redo1->isEnabled());
        QCOMPARE(dlg_->History->Stack().count(), 7);

        // Key steps back to where the run began leave nothing to undo for that run.
        dlg_->dist_b->triggerAction(QAbstractSlider::SliderSingleStepSub);
        dlg_->dist_b->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(dlg_->History->Stack().count(), 7);
        // A new step after an undo drops what could be redone; a load empties the history.
        dlg_->Undo1->trigger();
        dlg_->large_btnClick();
        QVERIFY(!dlg_->Redo1->isEnabled());
        Load(WriteJpeg(root() / "other.jpg", 16, 16));
        QVERIFY(!dlg_->Undo1->isEnabled());
        QCOMPARE(dlg_->History->Stack().count(), 0);
    }
};

int main(int argc, char* argv[]) {
    return RunWindowTest<MainDlgUndoTest>(argc, argv);
}

#include "MainDlgUndoTest.moc"
