// The main window's Edit menu: undo and redo over the selection (Central Color, thresholds,
// filter, the zoom window's options), kept by a SelectionHistory.

#include "program/IntegerField.h"
#include "program/SelectionHistory.h"
#include "program/U_MainDlg.h"
#include "program/ZoomWindow.h"
#include "ui/ErrorReport.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QSlider>

namespace tintavo {

namespace {

// A focused text field keeps Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y for its own text while it has
// typing to undo or redo; otherwise the keys reach the Edit menu, so that they work from any
// control (a field whose value the program set has nothing of its own to undo).
class TextUndoFirst : public QObject {
public:
    explicit TextUndoFirst(QObject* parent) : QObject(parent) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto* field = qobject_cast<QLineEdit*>(watched);
        if (field == nullptr || event->type() != QEvent::ShortcutOverride) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool undo = key->matches(QKeySequence::Undo) && !field->isUndoAvailable();
        const bool redo = key->matches(QKeySequence::Redo) && !field->isRedoAvailable();
        if (undo || redo) {
            event->ignore(); // not the field's: the shortcut goes to the window
            return true;
        }
        return false;
    }
};

} // namespace

void TMainDlg::BuildEditMenu() {
    Edit1 = menuBar()->addMenu(tr("Edit"));
    Undo1 = Edit1->addAction(tr("Undo"));
    Undo1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    Redo1 = Edit1->addAction(tr("Redo"));
    Redo1->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    for (QAction* action : {Undo1, Redo1}) {
        action->setShortcutContext(Qt::WindowShortcut);
        action->setEnabled(false);
    }

    History = new SelectionHistory(
        [this] {
            Selection s;
            s.options = Choice;
            s.options.Colours = {
                CentralColor{rbase_txt->Value(), gbase_txt->Value(), bbase_txt->Value()}};
            s.options.Colours.insert(s.options.Colours.end(), MoreColours.begin(),
                                     MoreColours.end());
            s.options.Box = {dist_r->value(), dist_g->value(), dist_b->value()};
            s.options.Regions.Seeds = Seeds;
            s.strokes = StrokeCount();
            return s;
        },
        [this](const Selection& s) { RestoreSelection(s); }, this);
    connect(&History->Stack(), &QUndoStack::canUndoChanged, Undo1, &QAction::setEnabled);
    connect(&History->Stack(), &QUndoStack::canRedoChanged, Redo1, &QAction::setEnabled);
    connect(Undo1, &QAction::triggered, this, [this] { RunHandler([this] { Undo1Click(); }); });
    connect(Redo1, &QAction::triggered, this, [this] { RunHandler([this] { Redo1Click(); }); });

    int index = 0;
    for (QSlider* slider : {dist_r, dist_g, dist_b}) {
        connect(slider, &QSlider::sliderPressed, this,
                [this, index] { History->DragStarts(index); });
        connect(slider, &QSlider::sliderReleased, this, [this] { History->DragEnds(); });
        ++index;
    }
    auto* textFirst = new TextUndoFirst(this);
    for (QLineEdit* field : {static_cast<QLineEdit*>(rbase_txt), static_cast<QLineEdit*>(gbase_txt),
                             static_cast<QLineEdit*>(bbase_txt), filename_txt}) {
        field->installEventFilter(textFirst);
    }
}

void TMainDlg::Undo1Click() {
    if (ReadingPicture()) {
        return; // held off until the picture being read is in
    }
    // A stroke still under way (the keys pressed while painting) is a step first.
    EndStroke();
    History->Stack().undo();
}

void TMainDlg::Redo1Click() {
    if (ReadingPicture()) {
        return; // held off until the picture being read is in
    }
    EndStroke();
    History->Stack().redo();
}

void TMainDlg::RestoreSelection(const Selection& selection) {
    const SelectionOptions& options = selection.options;
    // The colours, box and seeds have controls of their own; the rest is the zoom window's.
    SelectionOptions choice = options;
    choice.Colours = std::move(Choice.Colours);
    choice.Box = Choice.Box;
    choice.Regions.Seeds = std::move(Choice.Regions.Seeds);
    Choice = std::move(choice);
    KeepChoiceSettings();
    Seeds = options.Regions.Seeds;
    MoreColours.assign(options.Colours.begin() + 1, options.Colours.end());
    if (ZoomWindow != nullptr) {
        ZoomWindow->ShowChoice();
    }
    if (selection.strokes != StrokeCount()) {
        ReplayStrokes(selection.strokes);
    }
    const CentralColor& central = options.Colours.front();
    rbase_txt->SetValue(central.Red);
    gbase_txt->SetValue(central.Green);
    bbase_txt->SetValue(central.Blue);
    // The sliders move silently (their labels follow); one pass renders the whole selection.
    RenderLock = true;
    {
        const auto unlock = qScopeGuard([this] { RenderLock = false; });
        dist_r->setValue(options.Box.Red);
        dist_g->setValue(options.Box.Green);
        dist_b->setValue(options.Box.Blue);
    }
    process_btnClick();
    if (selection.filtered) {
        filter_btnClick();
    }
}

} // namespace tintavo
