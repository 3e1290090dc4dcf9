#pragma once

#include "engine/core/TBitmap32.h"
#include "engine/mask/BrushOverlay.h"
#include "engine/render/ViewSampling.h"
#include "engine/selection/Selection.h"
#include "program/TImage32.h"

#include <QColor>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QComboBox;
class QFormLayout;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;

namespace tintavo {

class TZoomView;

// What the zoom window shows and reads, given by the window that opens it: the zoom window
// knows nothing else of it, and tells what the pointer does by its signals.
class TZoomSource {
public:
    virtual ~TZoomSource() = default;
    // What the left view shows, the picture as read, and the kept share as grey (the
    // overlay's mask, whatever the main window shows).
    virtual ViewContent Result() const = 0;
    virtual ViewContent Picture() const = 0;
    virtual ViewContent Mask() const = 0;
    // The picture as read at full resolution (the status line's colour under the pointer).
    virtual const TBitmap32& PictureBits() const = 0;
    // The selection chosen, shown in the panel, and the active model's tolerance now.
    virtual SelectionOptions Choice() const = 0;
    virtual int Tolerance() const = 0;
    // The colour space the picture's pixels are in (the views convert from it).
    virtual QColorSpace ColourSpace() const = 0;
};

// Picture-coordinate discs of a stroke (pixel centres at whole numbers).
using StrokeDiscs = std::vector<std::pair<double, double>>;

// The zoom window ("Zoom - Tintavo", menu View, Ctrl+E): what the left view shows, at any
// zoom from 1/32 to 32 times, rendering only what it shows. Fit to the window (key 0) or
// 100 % (key 1); the wheel and + and - zoom around the pointer; a drag pans. Nearest
// neighbour above 100 %, a smooth reduction below. While Space is held it shows the picture
// as read. The pointer probes as over the main views; a click sets the Central Color and
// renders. Its place, size and zoom are kept as settings.
//
// Pointer buttons: a left click (press and release within a few pixels) sets the Central
// Color at the press; a left drag beyond that pans instead; the middle button, or the left
// one while Space is held, always pans; a right click (let go within a few pixels) sets the Central
// Color. With Shift held the colour joins the kept colours instead, with Ctrl the kept colour
// nearest to it leaves them.
//
// A side panel chooses the selection: the colour model and its tolerances, the soft edge,
// the grey and the strength, the region mode and the refined edge. A change renders as a
// threshold change does. In a region mode ("Connected", "Near") a left click places seeds
// instead: a plain one starts over with one seed and its colour, with Shift a seed and its
// colour join, with Ctrl the region under the pointer leaves. A right-button drag to the side
// changes the active model's tolerance as it goes, its value beside the pointer (one undo
// step); a right click without a drag sets the Central Color. Its touch-up brush,
// when set to "Keep" or "Grey", turns a left press and drag into a stroke painted onto the
// selection (radius in picture pixels, softness a share of the radius); the middle button
// and Space still pan, a right click still sets the Central Color.
class TZoomWindow : public QWidget {
    Q_OBJECT
public:
    TZoomWindow(std::unique_ptr<const TZoomSource> source, QWidget* parent);
    ~TZoomWindow() override;
    TZoomWindow(const TZoomWindow&) = delete;
    TZoomWindow& operator=(const TZoomWindow&) = delete;

    // Shows the window (restoring its kept place, size and zoom the first time) and raises it.
    void Open();
    // Keeps the place, size and zoom now (the window also keeps them shortly after a change
    // and when it is closed).
    void Keep();

    // Puts the source's selection choice into the panel (after an undo or redo).
    void ShowChoice();
    // Draws again after what the source shows changed (the result or the picture).
    void ContentChanged();

    TZoomView* View = nullptr;
    QLabel* Status = nullptr;
    QComboBox* ModelBox = nullptr; // "RGB box", "Hue", "Perceptual"
    QSpinBox* HueTolerance = nullptr;
    QSpinBox* ChromaFloor = nullptr;
    QSpinBox* PerceptualRadius = nullptr;
    QSpinBox* SoftEdge = nullptr;
    QComboBox* GreyBox = nullptr; // "Average", "Luminance"
    QSpinBox* Strength = nullptr;
    QComboBox* RegionBox = nullptr; // "All", "Connected", "Near"
    QSpinBox* NearRadius = nullptr;
    QSpinBox* RefineEdges = nullptr;
    QComboBox* CompareBox = nullptr; // "Result", "Split", "Mask overlay"
    QComboBox* BrushBox = nullptr;   // "Off", "Keep", "Grey"
    QSpinBox* BrushRadius = nullptr;
    QSpinBox* BrushSoftness = nullptr;
    QPushButton* ClearStrokes = nullptr;

signals:
    // The panel's selection was edited into `choice`; the panel shows the source's choice
    // again right after.
    void ChoiceEdited(const tintavo::SelectionOptions& choice);
    // "Clear strokes" was pressed.
    void StrokesCleared();

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Restore();
    void KeepSoon();
    QWidget* BuildPanel();
    void BuildBrushRows(QWidget* panel, QFormLayout* form);
    void PanelEdited();
    bool showingChoice_ = false;

    std::unique_ptr<const TZoomSource> source_;
    QTimer* keepTimer_ = nullptr;
    bool restored_ = false;
};

// The zoom window's picture area.
class TZoomView : public QWidget {
    Q_OBJECT
public:
    // How the result is shown: alone; split by a vertical divider (dragged with the left
    // button) into the picture as read on its left and the result on its right; or with the
    // greyed part tinted over the result (key M switches it on and off).
    enum class Compare { Result, Split, Overlay };
    void SetCompare(Compare compare);
    Compare CompareMode() const { return compare_; }
    // The divider's place, a share of the view's width (0..1).
    double Divider() const { return divider_; }
    void SetDivider(double share);
    // The tint of the greyed part in the overlay, and its weight where nothing is kept.
    static constexpr QRgb OverlayTint = 0xFFFF3060u;
    static constexpr int OverlayWeight = 128; // of 255

    TZoomView(const TZoomSource& source, QWidget* parent);

    static constexpr double MinZoom = 1.0 / 32;
    static constexpr double MaxZoom = 32;

    // The zoom (view pixels per picture pixel); fit follows the window's size.
    double Zoom() const;
    bool Fits() const { return fit_; }
    void FitToWindow();
    // Sets the zoom (clamped to 1/32..32) keeping the picture point under `around` (view
    // coordinates) where it is.
    void ZoomTo(double zoom, QPointF around);
    void ZoomBy(double factor, QPointF around) { ZoomTo(Zoom() * factor, around); }
    // The picture pixel under a view point, or nothing outside the picture.
    std::optional<QPoint> PictureAt(QPointF point) const;
    // The buffer last drawn (device pixels), and the one shown while Space is held.
    const TBitmap32& Drawn() const { return drawn_; }
    // Where it was drawn, in view coordinates.
    QRectF DrawnRect() const { return drawnRect_; }
    void SetShowPicture(bool shown);
    // The status line for the pointer where it last was (the zoom alone outside the picture).
    void ShowStatus();
    // Draws again from what the left view shows (a move of the brush outline alone only
    // repaints).
    void Redraw();
    // The brush the panel sets, if any: a left press paints with it.
    struct Brush {
        bool Grey = false;
        double Radius = 20;
        double Softness = 10;
    };
    std::function<std::optional<Brush>()> CurrentBrush;
    // Ends a stroke under way as its release would.
    void FinishStroke();

    // Settings text of the zoom ("fit" or the number) and back.
    QString ZoomText() const;
    void SetZoomText(const QString& text);

signals:
    void ZoomChanged();
    void CompareChanged();
    void StatusChanged(const QString& text);
    // The pointer is over picture pixel (x, y) (probes as over the main views).
    void Probed(int x, int y);
    // A click or Enter at picture pixel (x, y), with the modifiers held: a colour or a seed.
    void Picked(int x, int y, Qt::KeyboardModifiers modifiers);
    // A brush stroke: its start, its discs as the pointer moves, its end.
    void StrokeBegins(tintavo::BrushMode mode, double radius, double softness);
    void StrokePainted(const tintavo::StrokeDiscs& discs);
    void StrokeEnds();
    // A right-button drag to the side: its start, the tolerance it asks for, its end.
    void ToleranceDragStarts();
    void ToleranceDragged(int value);
    void ToleranceDragEnds();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    QSize PictureSize() const;
    void Clamp();
    void PanBy(QPointF delta);
    void Pick(QPointF point, Qt::KeyboardModifiers modifiers);
    void Probe(QPointF point);
    void Render();
    // The picture point (pixel centres at whole numbers) under a view point.
    QPointF PicturePoint(QPointF point) const;
    void StrokeTo(QPointF point);

    const TZoomSource& source_;
    bool fit_ = true;
    double zoom_ = 1;
    // The picture point at the view's top-left corner.
    QPointF origin_;
    bool showPicture_ = false;
    bool spaceHeld_ = false;
    // A left press that becomes a pan once it moves beyond a few pixels.
    std::optional<QPointF> pressedAt_;
    Qt::KeyboardModifiers pressModifiers_;
    bool panning_ = false;
    QPointF lastPan_;
    QPointF lastPointer_{-1, -1};
    bool needsRender_ = true;
    double renderedRatio_ = 0;
    // A stroke under way: the radius it paints with and its last disc.
    bool painting_ = false;
    double strokeRadius_ = 0;
    QPointF lastDisc_;
    TBitmap32 drawn_;
    TBitmap32 fine_;
    // The split view's picture as read, and the overlay's mask, sampled as drawn_ is.
    TBitmap32 drawnPicture_;
    TBitmap32 drawnMask_;
    Compare compare_ = Compare::Result;
    double divider_ = 0.5;
    bool draggingDivider_ = false;
    // A right press: a click sets the Central Color, a drag to the side the tolerance.
    std::optional<QPointF> rightAt_;
    Qt::KeyboardModifiers rightModifiers_;
    bool tuning_ = false;
    int tuneFrom_ = 0;
    bool NearDivider(QPointF point) const;
    void SampleInto(const ViewContent& content, const ViewSampling& sampling, int reduction,
                    TBitmap32& out);
    QRectF drawnRect_;
};

} // namespace tintavo
