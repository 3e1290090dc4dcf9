/*
 * Builds the zoom window: a TZoomView with a status label beneath it on the left and a form panel
 * on the right, all fed by one owned TZoomSource. The panel mirrors the source's Choice(). Each
 * edit assembles a SelectionOptions, emits ChoiceEdited, and then reloads the panel from the
 * source. The showingChoice_ flag stops the value signals fired during that reload from counting
 * as edits. Place, size and zoom are read once, on the first Open. They are written by a
 * single-shot timer that restarts on each move, resize or zoom change, and written at once on
 * close. Brush radius and softness are written on each change.
 */
#include "program/ZoomWindow.h"

#include "engine/mask/GuidedEdge.h"
#include "engine/mask/RegionFilter.h"
#include "engine/render/ViewSampling.h"
#include "platform/ProductIdentity.h"
#include "platform/Registry.h"
#include "program/KeptSettings.h"
#include "services/U_TovikUtils.h"
#include "ui/ErrorReport.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace tintavo {

namespace {

constexpr char PlaceSetting[] = "ZoomWindowPlace";
constexpr char ZoomSetting[] = "ZoomWindowZoom";
constexpr char BrushRadiusSetting[] = "BrushRadius";
constexpr char BrushSoftnessSetting[] = "BrushSoftness";

// With keyboard tracking off, valueChanged fires when the typed number is committed rather than on
// each digit, so PanelEdited does not run once per keystroke.
QSpinBox* Spin(QWidget* panel, int max, const QString& suffix) {
    auto* box = new QSpinBox(panel);
    box->setRange(0, max);
    box->setSuffix(suffix);
    box->setKeyboardTracking(false);
    return box;
}

} // namespace

// ---- The window ---------------------------------------------------------------------------

TZoomWindow::TZoomWindow(std::unique_ptr<const TZoomSource> source, QWidget* parent)
    : QWidget(parent, Qt::Window), source_(std::move(source)) {
    setWindowTitle(tr("Zoom - %1").arg(QString::fromLatin1(ApplicationTitle)));
    // Closing this window does not count toward quitting the application.
    setAttribute(Qt::WA_QuitOnClose, false);
    View = new TZoomView(*source_, this);
    Status = new QLabel(this);
    Status->setText(QStringLiteral(" "));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(View, 1);
    layout->addWidget(Status);
    outer->addLayout(layout, 1);
    QWidget* panel = BuildPanel();
    // Set after BuildPanel, which creates the boxes the lambda reads. Index 0 ("Off") gives no
    // brush, and index 2 gives the grey brush. Softness is a percentage of the radius: for
    // example, a radius of 20 at 50 % gives 10 px.
    View->CurrentBrush = [this]() -> std::optional<TZoomView::Brush> {
        const int mode = BrushBox->currentIndex();
        if (mode <= 0) {
            return std::nullopt;
        }
        const double radius = BrushRadius->value();
        return TZoomView::Brush{mode == 2, radius, radius * BrushSoftness->value() / 100.0};
    };
    outer->addWidget(panel);
    // Keys sent to the window reach the view, which handles zoom, Space, M, the arrows and Enter.
    setFocusProxy(View);
    // The initial size gives the view 640x480 beside the panel. Restore may replace it on the
    // first Open.
    resize(640 + panel->sizeHint().width(), 480);
    layout->activate();
    outer->activate();

    keepTimer_ = new QTimer(this);
    keepTimer_->setSingleShot(true);
    // Each KeepSoon restarts the timer, so a burst of moves or zoom steps writes the settings
    // once, 500 ms after the last one.
    keepTimer_->setInterval(500);
    connect(keepTimer_, &QTimer::timeout, this, [this] { Keep(); });
    connect(View, &TZoomView::ZoomChanged, this, [this] { KeepSoon(); });
    connect(View, &TZoomView::StatusChanged, Status, &QLabel::setText);
}

void TZoomWindow::ContentChanged() {
    View->Redraw();
    View->ShowStatus();
}

TZoomWindow::~TZoomWindow() = default;

// The combo boxes' item order is the enum order that the casts in ShowChoice, PanelEdited and the
// Compare handler rely on.
QWidget* TZoomWindow::BuildPanel() {
    auto* panel = new QWidget(this);
    auto* form = new QFormLayout(panel);
    const auto spin = [panel](int max, const QString& suffix) { return Spin(panel, max, suffix); };
    ModelBox = new QComboBox(panel);
    ModelBox->addItems({tr("RGB box"), tr("Hue"), tr("Perceptual")});
    HueTolerance = spin(MaxHueTolerance, QString::fromUtf8(" \xc2\xb0"));
    ChromaFloor = spin(MaxChromaFloor, {});
    PerceptualRadius = spin(MaxPerceptualRadius, {});
    SoftEdge = spin(MaxFeather, QStringLiteral(" px"));
    GreyBox = new QComboBox(panel);
    GreyBox->addItems({tr("Average"), tr("Luminance")});
    Strength = spin(MaxStrength, QStringLiteral(" %"));
    form->addRow(tr("Colour model"), ModelBox);
    form->addRow(tr("Hue tolerance"), HueTolerance);
    form->addRow(tr("Chroma floor"), ChromaFloor);
    form->addRow(tr("Perceptual radius"), PerceptualRadius);
    form->addRow(tr("Soft edge"), SoftEdge);
    form->addRow(tr("Grey"), GreyBox);
    form->addRow(tr("Strength"), Strength);
    RegionBox = new QComboBox(panel);
    RegionBox->addItems({tr("All"), tr("Connected"), tr("Near")});
    NearRadius = spin(MaxNearRadius, QStringLiteral(" px"));
    NearRadius->setMinimum(1);
    RefineEdges = spin(MaxEdgeRefine, QStringLiteral(" px"));
    form->addRow(tr("Region"), RegionBox);
    form->addRow(tr("Near radius"), NearRadius);
    form->addRow(tr("Refine edges"), RefineEdges);
    CompareBox = new QComboBox(panel);
    CompareBox->addItems({tr("Result"), tr("Split"), tr("Mask overlay")});
    form->addRow(tr("Compare"), CompareBox);
    connect(CompareBox, &QComboBox::currentIndexChanged, this,
            [this](int index) { View->SetCompare(static_cast<TZoomView::Compare>(index)); });

    BuildBrushRows(panel, form);
    // Runs before the edit handlers are connected, so filling the panel at first emits no
    // ChoiceEdited.
    ShowChoice();
    connect(View, &TZoomView::CompareChanged, this,
            [this] { CompareBox->setCurrentIndex(static_cast<int>(View->CompareMode())); });
    for (QComboBox* box : {ModelBox, GreyBox, RegionBox}) {
        connect(box, &QComboBox::currentIndexChanged, this, [this] { PanelEdited(); });
    }
    for (QSpinBox* box : {HueTolerance, ChromaFloor, PerceptualRadius, SoftEdge, Strength,
                          NearRadius, RefineEdges}) {
        // Every spin box and the model, grey and region combo boxes lead to the same rebuild of
        // the whole choice.
        connect(box, &QSpinBox::valueChanged, this, [this] { PanelEdited(); });
    }
    return panel;
}

void TZoomWindow::BuildBrushRows(QWidget* panel, QFormLayout* form) {
    // The touch-up brush: how it paints is the panel's own, not part of the selection.
    BrushBox = new QComboBox(panel);
    BrushBox->addItems({tr("Off"), tr("Keep"), tr("Grey")});
    BrushRadius = Spin(panel, 1000, QStringLiteral(" px"));
    BrushRadius->setMinimum(1);
    BrushSoftness = Spin(panel, 100, QStringLiteral(" %"));
    // The brush's size and softness are remembered; it starts switched off, so that a click
    // always does what it did before the brush was chosen.
    const auto kept = [](const char* name, int fallback, QSpinBox* box) {
        box->setValue(ReadWholeNumber(name, box->minimum(), box->maximum()).value_or(fallback));
        // The box is the connection's context, so the handler lives exactly as long as that box.
        connect(box, &QSpinBox::valueChanged, box,
                [name](int v) { KeepSetting(name, std::to_string(v)); });
    };
    kept(BrushRadiusSetting, 20, BrushRadius);
    kept(BrushSoftnessSetting, 50, BrushSoftness);
    ClearStrokes = new QPushButton(tr("Clear strokes"), panel);
    auto* title = new QLabel(tr("Touch-up brush"), panel);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    form->addRow(title);
    form->addRow(tr("Brush"), BrushBox);
    form->addRow(tr("Brush radius"), BrushRadius);
    form->addRow(tr("Brush softness"), BrushSoftness);
    form->addRow(ClearStrokes);
    connect(ClearStrokes, &QPushButton::clicked, this, &TZoomWindow::StrokesCleared);
    connect(BrushBox, &QComboBox::currentIndexChanged, this, [this] {
        // The cross cursor and the outline, which the view draws only while CurrentBrush gives a
        // brush, follow the brush choice.
        View->setCursor(BrushBox->currentIndex() > 0 ? Qt::CrossCursor : Qt::ArrowCursor);
        View->update();
    });
}

void TZoomWindow::ShowChoice() {
    // Set while the values are written, because each setValue or setCurrentIndex fires a handler
    // that would otherwise call PanelEdited.
    showingChoice_ = true;
    const SelectionOptions c = source_->Choice();
    ModelBox->setCurrentIndex(static_cast<int>(c.Model));
    HueTolerance->setValue(c.HueTolerance);
    ChromaFloor->setValue(c.ChromaFloor);
    PerceptualRadius->setValue(c.PerceptualRadius);
    SoftEdge->setValue(c.Feather);
    GreyBox->setCurrentIndex(static_cast<int>(c.Grey));
    Strength->setValue(c.Strength);
    RegionBox->setCurrentIndex(static_cast<int>(c.Regions.Mode));
    NearRadius->setValue(c.Regions.NearRadius);
    RefineEdges->setValue(c.EdgeRefine);
    showingChoice_ = false;
    // Enabling is done after the flag is cleared. It reflects the source's choice, not what is
    // being typed.
    NearRadius->setEnabled(c.Regions.Mode == RegionMode::Near);
    // Only the chosen model's tolerances take part.
    HueTolerance->setEnabled(c.Model == ColourModel::Hue);
    ChromaFloor->setEnabled(c.Model == ColourModel::Hue);
    PerceptualRadius->setEnabled(c.Model == ColourModel::Perceptual);
}

void TZoomWindow::PanelEdited() {
    if (showingChoice_) {
        return;
    }
    // Starts from the source's choice, so any field the panel does not show is kept as it was.
    SelectionOptions c = source_->Choice();
    // max(..., 0) maps a combo box's -1, meaning no current item, to the first enum value.
    c.Model = static_cast<ColourModel>(std::max(ModelBox->currentIndex(), 0));
    c.HueTolerance = HueTolerance->value();
    c.ChromaFloor = ChromaFloor->value();
    c.PerceptualRadius = PerceptualRadius->value();
    c.Feather = SoftEdge->value();
    c.Grey = static_cast<GreyModel>(std::max(GreyBox->currentIndex(), 0));
    c.Strength = Strength->value();
    c.Regions.Mode = static_cast<RegionMode>(std::max(RegionBox->currentIndex(), 0));
    c.Regions.NearRadius = NearRadius->value();
    c.EdgeRefine = RefineEdges->value();
    emit ChoiceEdited(c);
    // Reloading from the source leaves the panel showing what the source now holds, even if it did
    // not take the edit as sent.
    ShowChoice();
}

void TZoomWindow::Open() {
    // The settings are read only on the first Open. Later opens keep the place and zoom the window
    // already has.
    if (!restored_) {
        restored_ = true;
        Restore();
    }
    View->ShowStatus();
    show();
    raise();
    activateWindow();
}

void TZoomWindow::Restore() {
    // Created while the program runs, so that later keeping only sets values of a key that
    // exists: once closing has taken the key away, nothing brings it back.
    (void)platform::RegCreateKey(ProductKeyPath(ApplicationTitle));
    const QStringList place = ReadSetting(PlaceSetting).split(u',');
    if (place.size() == 4) {
        bool ok[4] = {};
        const QRect r(place[0].toInt(&ok[0]), place[1].toInt(&ok[1]), place[2].toInt(&ok[2]),
                      place[3].toInt(&ok[3]));
        // All four numbers must parse, and both sides must be positive and at most 16384.
        // Otherwise nothing kept is applied.
        if (ok[0] && ok[1] && ok[2] && ok[3] && r.width() > 0 && r.height() > 0 &&
            r.width() <= 16384 && r.height() <= 16384) {
            resize(r.size());
            // A place on no screen any more would leave the window out of reach.
            if (QGuiApplication::screenAt(r.center()) != nullptr) {
                move(r.topLeft());
            }
        }
    }
    // A missing or unreadable zoom setting selects fit, through SetZoomText.
    View->SetZoomText(ReadSetting(ZoomSetting));
}

void TZoomWindow::Keep() {
    // Nothing is written before Restore has read the settings, so the constructor's default size
    // cannot overwrite the kept values.
    if (!restored_) {
        return;
    }
    // Written as "left,top,width,height", the form Restore splits on commas.
    const QRect r = geometry();
    const QString place =
        QStringLiteral("%1,%2,%3,%4").arg(r.left()).arg(r.top()).arg(r.width()).arg(r.height());
    KeepSetting(PlaceSetting, place.toStdString());
    KeepSetting(ZoomSetting, View->ZoomText().toStdString());
}

void TZoomWindow::KeepSoon() {
    // Moves and resizes while the window is hidden, or before the first Open, schedule no write.
    if (restored_ && isVisible()) {
        keepTimer_->start();
    }
}

void TZoomWindow::closeEvent(QCloseEvent* event) {
    // The pending write is cancelled and replaced by an immediate one, so closing keeps the final
    // place and zoom.
    keepTimer_->stop();
    Keep();
    event->accept();
}

void TZoomWindow::hideEvent(QHideEvent* event) {
    // Stopping the timer here means a scheduled write is dropped when the window is hidden.
    keepTimer_->stop();
    View->FinishStroke(); // no release reaches a hidden window
    QWidget::hideEvent(event);
}

void TZoomWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // A move schedules a write through the debounce timer.
    KeepSoon();
}

void TZoomWindow::resizeEvent(QResizeEvent* event) {
    // A resize schedules a write through the debounce timer.
    QWidget::resizeEvent(event);
    KeepSoon();
}

} // namespace tintavo
