/*
 * Shows a zoomed, pannable view of the result, or of the picture while Space is held, and turns
 * pointer and key input into signals without changing the selection itself. View and picture
 * coordinates are linked through origin_, the picture point at the top-left corner, and Zoom(),
 * which is either fixed or fitted to the window. Every change of zoom or origin passes through
 * Clamp and then Redraw. paintEvent resamples through Render only when needsRender_ is set or the
 * device pixel ratio changed; otherwise it repaints the buffers already sampled, then the divider,
 * the tolerance text and the brush outline. The press, move and release handlers share the flags
 * for panning, the divider drag, right-button tuning, painting and a pending left click.
 */
#include "program/ZoomWindow.h"

#include "engine/render/ViewSampling.h"
#include "program/TImage32.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace tintavo {

namespace {

// A left press that moves less than this stays a click.
constexpr double ClickSlop = 4;
// Sub-samples per device pixel and axis, at most, of the smooth reduction.
constexpr int MaxReduction = 2;

} // namespace

// Mouse tracking makes move events arrive with no button held, which Probe and the brush outline
// need. The opaque-paint attribute matches paintEvent, which fills the whole rect before drawing.
TZoomView::TZoomView(const TZoomSource& source, QWidget* parent)
    : QWidget(parent), source_(source) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Zoomed result"));
    setAccessibleDescription(tr("The result at the chosen zoom. Plus and minus zoom in and out, 1 "
                                "shows it at full size, 0 fits it in the window, Space held shows "
                                "the picture as loaded.") +
                             u' ' +
                             tr("Arrow keys move the pointer, Enter picks its colour as the "
                                "Central Color."));
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setMinimumSize(1, 1);
}

// The result's size comes first, and the picture's bits are used only while the result is empty,
// so Clamp, Zoom and PictureAt all follow the result's size when there is one.
QSize TZoomView::PictureSize() const {
    const ViewContent content = source_.Result();
    if (!content.IsEmpty()) {
        return {content.Width, content.Height};
    }
    const TBitmap32& picture = source_.PictureBits();
    return {picture.Width(), picture.Height()};
}

// Fit takes the tighter axis. For example, a 640x480 view and a 1280x720 picture give min(0.5,
// 0.667) = 0.5. With an empty picture or a zero-sized view the fitted zoom is 1.
double TZoomView::Zoom() const {
    if (!fit_) {
        return zoom_;
    }
    const QSize picture = PictureSize();
    if (picture.isEmpty() || width() <= 0 || height() <= 0) {
        return 1;
    }
    const double fit = std::min(static_cast<double>(width()) / picture.width(),
                                static_cast<double>(height()) / picture.height());
    return std::clamp(fit, MinZoom, MaxZoom);
}

// The view's extent in picture units is view / z. For example, with z = 2 and a 640 px wide view,
// 320 picture pixels are visible. A picture 200 wide then gets origin (200 - 320) / 2 = -60, which
// centres it. A picture 1000 wide keeps the origin within 0..680.
void TZoomView::Clamp() {
    const QSize picture = PictureSize();
    const double z = Zoom();
    const auto axis = [z](double origin, double view, double size) {
        const double visible = view / z;
        // A picture smaller than the view sits in its middle; a larger one covers it.
        return visible >= size ? (size - visible) / 2 : std::clamp(origin, 0.0, size - visible);
    };
    origin_.setX(axis(origin_.x(), width(), picture.width()));
    origin_.setY(axis(origin_.y(), height(), picture.height()));
}

void TZoomView::FitToWindow() {
    fit_ = true;
    Clamp();
    Redraw();
    emit ZoomChanged();
    ShowStatus();
}

// The picture point under `around` is computed before the zoom changes and is placed back under it
// afterwards. For example, with origin 0, around 100 and zoom 1, that point is 100; at zoom 2 the
// origin becomes 100 - 50 = 50, and 50 + 100 / 2 = 100. Clamp may still shift the origin at the
// picture's edges. A non-finite zoom is ignored.
void TZoomView::ZoomTo(double zoom, QPointF around) {
    if (!std::isfinite(zoom)) {
        return;
    }
    const double before = Zoom();
    const QPointF at = origin_ + around / before;
    fit_ = false;
    zoom_ = std::clamp(zoom, MinZoom, MaxZoom);
    origin_ = at - around / zoom_;
    Clamp();
    Redraw();
    emit ZoomChanged();
    ShowStatus();
}

std::optional<QPoint> TZoomView::PictureAt(QPointF point) const {
    const QSize picture = PictureSize();
    if (picture.isEmpty() || point.x() < 0 || point.y() < 0 || point.x() >= width() ||
        point.y() >= height()) {
        return std::nullopt;
    }
    // The point's pixel centre, mapped as the drawing maps device pixels.
    const double z = Zoom();
    // The device point is floored and then offset by 0.5, so the same picture pixel is returned
    // anywhere inside one view pixel. For example, with z = 4, origin 10 and x = 5.7: (5 + 0.5) /
    // 4 + 10 = 11.375, which gives pixel 11.
    const double x = std::floor(origin_.x() + (std::floor(point.x()) + 0.5) / z);
    const double y = std::floor(origin_.y() + (std::floor(point.y()) + 0.5) / z);
    if (x < 0 || y < 0 || x >= picture.width() || y >= picture.height()) {
        return std::nullopt;
    }
    return QPoint(static_cast<int>(x), static_cast<int>(y));
}

// The view is resampled only on a real change, so an auto-repeated or duplicate call costs
// nothing.
void TZoomView::SetShowPicture(bool shown) {
    if (showPicture_ != shown) {
        showPicture_ = shown;
        Redraw();
    }
}

QString TZoomView::ZoomText() const {
    // With 8 significant digits, fractional zooms such as 1/32 read back unchanged enough for
    // SetZoomText.
    return fit_ ? QStringLiteral("fit") : QString::number(zoom_, 'g', 8);
}

// Any text that does not parse as a finite number above zero selects fit. Unlike ZoomTo, this
// emits no ZoomChanged, so restoring a kept zoom does not schedule another write of the settings.
void TZoomView::SetZoomText(const QString& text) {
    bool ok = false;
    const double zoom = text.toDouble(&ok);
    if (ok && std::isfinite(zoom) && zoom > 0) {
        fit_ = false;
        zoom_ = std::clamp(zoom, MinZoom, MaxZoom);
    } else {
        fit_ = true;
    }
    Clamp();
    Redraw();
}

// Only the part of the view covered by the picture is sampled, at device resolution.
void TZoomView::Render() {
    Clamp();
    const ViewContent content = showPicture_ ? source_.Picture() : source_.Result();
    const double ratio = devicePixelRatioF();
    const double z = Zoom();
    // The part of the view the picture covers, in device pixels.
    const auto span = [&](double origin, double view, int size) {
        const double first = std::max(0.0, -origin * z);
        const double last = std::min(view, (size - origin) * z);
        return std::pair<long, long>(std::lround(first * ratio), std::lround(last * ratio));
    };
    const auto [x0, x1] = span(origin_.x(), width(), content.Width);
    const auto [y0, y1] = span(origin_.y(), height(), content.Height);
    drawnRect_ = {};
    // With nothing covered, the buffers are emptied and drawnRect_ stays empty, so paintEvent
    // draws only the background.
    if (content.IsEmpty() || x1 <= x0 || y1 <= y0) {
        drawn_.Resize(0, 0);
        return;
    }
    const double deviceZoom = z * ratio;
    // Below one picture pixel per device pixel, each device pixel averages a few samples.
    const int k = deviceZoom >= 1
                      ? 1
                      : std::clamp(static_cast<int>(std::ceil(1 / deviceZoom)), 1, MaxReduction);
    // The request is for (x1 - x0) * k by (y1 - y0) * k samples, starting at the picture point of
    // device pixel (x0, y0), at deviceZoom * k samples per picture pixel. The split picture and
    // the mask reuse the same sampling, so their pixels line up with drawn_.
    const ViewSampling sampling =
        ScaledSampling(content.Width, content.Height, static_cast<std::int32_t>((x1 - x0) * k),
                       static_cast<std::int32_t>((y1 - y0) * k), origin_.x() + x0 / deviceZoom,
                       origin_.y() + y0 / deviceZoom, deviceZoom * k);
    SampleInto(content, sampling, k, drawn_);
    drawnPicture_.Resize(0, 0);
    drawnMask_.Resize(0, 0);
    if (!showPicture_ && compare_ == Compare::Split) {
        const ViewContent picture = source_.Picture();
        // A picture whose size differs from the result is not sampled. drawnPicture_ then stays
        // empty, and only the divider is drawn.
        if (picture.Width == content.Width && picture.Height == content.Height) {
            SampleInto(picture, sampling, k, drawnPicture_);
        }
    } else if (!showPicture_ && compare_ == Compare::Overlay) {
        const ViewContent mask = source_.Mask();
        if (mask.Width == content.Width && mask.Height == content.Height) {
            SampleInto(mask, sampling, k, drawnMask_);
        }
        // Both the mask's content size and the sampled buffer's size must match drawn_, because
        // the loop below indexes both buffers with the same i.
        if (drawnMask_.Width() == drawn_.Width() && drawnMask_.Height() == drawn_.Height()) {
            // The greyed part tinted by how much of it is greyed; the kept part as it is.
            const std::uint32_t tint[3] = {static_cast<std::uint32_t>(qRed(OverlayTint)),
                                           static_cast<std::uint32_t>(qGreen(OverlayTint)),
                                           static_cast<std::uint32_t>(qBlue(OverlayTint))};
            TColor32* out = drawn_.Bits();
            const TColor32* cover = drawnMask_.Bits();
            for (std::size_t i = 0; i < drawn_.PixelCount(); ++i) {
                // The mask's blue channel sets the weight of the tint. Blue 255 gives t = 0,
                // leaving the pixel as it is. Blue 0 gives t = OverlayWeight = 128, about half
                // tint.
                const std::uint32_t t = (255u - BlueOf(cover[i])) * OverlayWeight / 255u;
                const std::uint32_t c[3] = {RedOf(out[i]), GreenOf(out[i]), BlueOf(out[i])};
                TColor32 mixed = 0xFF000000u;
                for (int j = 0; j < 3; ++j) {
                    // Adding 127 rounds to the nearest value. Shifts of 16, 8 and 0 put j = 0, 1
                    // and 2 into red, green and blue, and alpha is forced to opaque.
                    mixed |= ((c[j] * (255u - t) + tint[j] * t + 127u) / 255u) << (16 - 8 * j);
                }
                out[i] = mixed;
            }
        }
    }
    // drawnRect_ is converted back from device pixels to view coordinates, where paintEvent places
    // the images.
    drawnRect_ = QRectF(x0 / ratio, y0 / ratio, (x1 - x0) / ratio, (y1 - y0) / ratio);
}

// When reduction is above 1, the content is sampled into the reused scratch buffer fine_ and
// box-reduced by that factor into out.
void TZoomView::SampleInto(const ViewContent& content, const ViewSampling& sampling, int reduction,
                           TBitmap32& out) {
    if (reduction == 1) {
        content.Sample(sampling, out);
    } else {
        content.Sample(sampling, fine_);
        BoxReduce(fine_, reduction, out);
    }
}

void TZoomView::SetCompare(Compare compare) {
    // The call returns early without a change, which stops the loop from TZoomWindow's
    // CompareChanged handler: setting the combo's index calls SetCompare again with the same mode.
    if (compare_ != compare) {
        compare_ = compare;
        Redraw();
        emit CompareChanged();
    }
}

void TZoomView::SetDivider(double share) {
    divider_ = std::clamp(share, 0.0, 1.0);
    // Only a repaint is requested, not a resample, because the divider is applied by clipping in
    // paintEvent.
    update();
}

bool TZoomView::NearDivider(QPointF point) const {
    // The divider can be grabbed within ClickSlop + 2 = 6 view pixels on either side, and only in
    // split mode.
    return compare_ == Compare::Split && std::abs(point.x() - divider_ * width()) <= ClickSlop + 2;
}

void TZoomView::Redraw() {
    // Sets the flag and schedules a paint. The actual sampling happens in paintEvent, so several
    // calls before one paint cost a single Render.
    needsRender_ = true;
    update();
}

void TZoomView::paintEvent(QPaintEvent* /*event*/) {
    // Comparing the ratio catches a move to a screen with another device pixel ratio, where the
    // buffers would be the wrong size.
    if (needsRender_ || renderedRatio_ != devicePixelRatioF()) {
        needsRender_ = false;
        renderedRatio_ = devicePixelRatioF();
        Render();
    }
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Dark));
    if (!drawn_.IsEmpty()) {
        QImage image = DrawnImage(drawn_, source_.ColourSpace());
        image.setDevicePixelRatio(devicePixelRatioF());
        painter.drawImage(drawnRect_.topLeft(), image);
    }
    if (compare_ == Compare::Split && !showPicture_) {
        // The picture as read left of the divider, over the result.
        const double at = divider_ * width();
        if (!drawnPicture_.IsEmpty()) {
            // The QImage wraps drawnPicture_'s bits directly and is drawn within this call, while
            // the buffer is not touched.
            QImage picture(reinterpret_cast<const uchar*>(drawnPicture_.Bits()),
                           drawnPicture_.Width(), drawnPicture_.Height(),
                           static_cast<qsizetype>(drawnPicture_.Width()) * 4, QImage::Format_RGB32);
            picture.setDevicePixelRatio(devicePixelRatioF());
            painter.save();
            // Clipping to the area left of the divider leaves the result showing on its right.
            painter.setClipRect(QRectF(0, 0, at, height()));
            painter.drawImage(drawnRect_.topLeft(), picture);
            painter.restore();
        }
        // A wide, half-transparent dark line under a thin white one keeps the divider visible on
        // both light and dark content.
        painter.setPen(QPen(QColor(0, 0, 0, 160), 3));
        painter.drawLine(QPointF(at, 0), QPointF(at, height()));
        painter.setPen(QPen(QColor(255, 255, 255), 1));
        painter.drawLine(QPointF(at, 0), QPointF(at, height()));
    }
    if (tuning_) {
        // The tolerance beside the pointer while it is dragged.
        const QString text = QString::number(source_.Tolerance());
        // The text sits 14 px to the right of the pointer and 8 px above it, with a one-pixel dark
        // shadow under the white text.
        const QPointF at = lastPointer_ + QPointF(14, -8);
        painter.setPen(QColor(0, 0, 0));
        painter.drawText(at + QPointF(1, 1), text);
        painter.setPen(QColor(255, 255, 255));
        painter.drawText(at, text);
    }
    // The brush's outline under the pointer, drawn twice so it shows on light and dark.
    const std::optional<Brush> brush = CurrentBrush ? CurrentBrush() : std::nullopt;
    // lastPointer_ starts at (-1, -1), outside rect(), so no outline is drawn before the pointer
    // has entered. The outline is also hidden while Space shows the picture.
    if (brush && rect().contains(lastPointer_.toPoint()) && !spaceHeld_) {
        // The radius is in picture pixels, so it is scaled by the zoom and kept at least 1 view
        // pixel wide.
        const double r = std::max(brush->Radius * Zoom(), 1.0);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(0, 0, 0, 160), 3));
        painter.drawEllipse(lastPointer_, r, r);
        painter.setPen(QPen(brush->Grey ? QColor(200, 200, 200) : QColor(255, 255, 255), 1));
        painter.drawEllipse(lastPointer_, r, r);
    }
}

void TZoomView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The flag is set directly because Qt repaints after a resize. Clamp is needed because the
    // visible extent, and the fitted zoom, change with the size.
    needsRender_ = true;
    Clamp();
    ShowStatus();
}

void TZoomView::wheelEvent(QWheelEvent* event) {
    // 120 angle units make one notch, and the factor is 2^(notches / 2). One notch zooms by
    // sqrt(2), two notches double, and backward notches zoom out.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches != 0) {
        ZoomBy(std::pow(2.0, notches / 2), event->position());
    }
    event->accept();
}

void TZoomView::mousePressEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    lastPan_ = at;
    // A brush applies only to a plain left press without Space. With Shift or Ctrl held, a left
    // press falls through to the pending-click branch, so it picks instead of painting.
    const std::optional<Brush> brush =
        event->button() == Qt::LeftButton && !spaceHeld_ && CurrentBrush &&
                !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))
            ? CurrentBrush()
            : std::nullopt;
    // The branches are tested in this order, so panning takes precedence over the divider and the
    // divider over the brush. A button not handled by any branch picks at once.
    if (event->button() == Qt::MiddleButton || (event->button() == Qt::LeftButton && spaceHeld_)) {
        panning_ = true;
    } else if (event->button() == Qt::LeftButton && NearDivider(at)) {
        draggingDivider_ = true;
    } else if (event->button() == Qt::RightButton) {
        // A right press only records its place and modifiers. The release decides between a pick
        // and the end of a tolerance drag.
        rightAt_ = at;
        rightModifiers_ = event->modifiers();
        tuning_ = false;
    } else if (brush) {
        const Brush paint = *brush;
        emit StrokeBegins(paint.Grey ? BrushMode::Grey : BrushMode::Keep, paint.Radius,
                          paint.Softness);
        painting_ = true;
        strokeRadius_ = paint.Radius;
        // The first disc is emitted at the press point, so a click without movement still paints
        // one disc.
        lastDisc_ = PicturePoint(at);
        emit StrokePainted({{lastDisc_.x(), lastDisc_.y()}});
    } else if (event->button() == Qt::LeftButton) {
        pressedAt_ = at;
        pressModifiers_ = event->modifiers();
        panning_ = false;
    } else {
        Pick(at, event->modifiers());
    }
}

void TZoomView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    // Every move updates lastPointer_, which the outline, the arrow keys and the status line read.
    Probe(at);
    if (CurrentBrush && CurrentBrush()) {
        update(); // the outline follows the pointer
    }
    if (painting_) {
        StrokeTo(at);
        return;
    }
    if (draggingDivider_) {
        SetDivider(width() > 0 ? at.x() / width() : 0.5);
        return;
    }
    if (rightAt_ && (event->buttons() & Qt::RightButton)) {
        const double dx = at.x() - rightAt_->x();
        // Only horizontal distance counts. Beyond ClickSlop the drag becomes tuning, starting from
        // the source's tolerance at that moment.
        if (!tuning_ && std::abs(dx) > ClickSlop) {
            tuning_ = true;
            tuneFrom_ = source_.Tolerance();
            emit ToleranceDragStarts();
        }
        if (tuning_) {
            // A unit of tolerance per two pixels to the side.
            const int value = tuneFrom_ + static_cast<int>(std::trunc(dx / 2));
            emit ToleranceDragged(value);
            update();
        }
        return;
    }
    // A pending left click turns into a pan once the pointer is more than ClickSlop from the
    // press. The movement made before that point is not applied, because lastPan_ advances on
    // every move.
    if (!panning_ && pressedAt_) {
        const QPointF moved = at - *pressedAt_;
        panning_ = std::hypot(moved.x(), moved.y()) > ClickSlop;
    }
    if (panning_ && event->buttons() != Qt::NoButton) {
        PanBy(at - lastPan_);
    }
    lastPan_ = at;
}

// Calling this with no stroke under way does nothing, so it can be called from both the release
// and the hide event.
void TZoomView::FinishStroke() {
    if (painting_) {
        painting_ = false;
        emit StrokeEnds();
    }
}

void TZoomView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton && rightAt_) {
        const QPointF at = *rightAt_;
        rightAt_.reset();
        if (tuning_) {
            tuning_ = false;
            emit ToleranceDragEnds();
            update();
        } else {
            // The pick happens at the press point with the modifiers held at the press, not at the
            // place of the release.
            Pick(at, rightModifiers_);
        }
        return;
    }
    if (draggingDivider_ && event->button() == Qt::LeftButton) {
        draggingDivider_ = false;
        return;
    }
    if (painting_ && event->button() == Qt::LeftButton) {
        // A final StrokeTo covers the distance from the last move to the release before the stroke
        // ends.
        StrokeTo(event->position());
        FinishStroke();
        return;
    }
    if (event->button() == Qt::LeftButton && pressedAt_ && !panning_) {
        // A left click picks at its press point. A drag that became a pan reaches the reset below
        // instead.
        const QPointF at = *pressedAt_;
        pressedAt_.reset();
        Pick(at, pressModifiers_);
        return;
    }
    if (event->button() == Qt::LeftButton || event->button() == Qt::MiddleButton) {
        pressedAt_.reset();
        panning_ = false;
    }
}

void TZoomView::keyPressEvent(QKeyEvent* event) {
    // Keyboard actions act at the last pointer position while it is inside the view, and otherwise
    // at the view's centre.
    const QPointF pointer =
        rect().contains(lastPointer_.toPoint()) ? lastPointer_ : QPointF(rect().center());
    switch (event->key()) {
    case Qt::Key_1:
        ZoomTo(1, pointer);
        break;
    case Qt::Key_0:
        FitToWindow();
        break;
    case Qt::Key_Plus:
    // Equal is accepted along with Plus, for keyboards where plus needs Shift.
    case Qt::Key_Equal:
        ZoomBy(2, pointer);
        break;
    case Qt::Key_Minus:
        ZoomBy(0.5, pointer);
        break;
    case Qt::Key_M:
        if (!event->isAutoRepeat()) {
            // From split mode, M switches to the overlay rather than back to the result.
            SetCompare(compare_ == Compare::Overlay ? Compare::Result : Compare::Overlay);
        }
        break;
    case Qt::Key_Space:
        // Auto-repeat is ignored, so holding Space does not resample the picture again and again.
        if (!event->isAutoRepeat()) {
            spaceHeld_ = true;
            SetShowPicture(true);
        }
        break;
    // The keyboard's pointer: the arrows move it a picture pixel (ten with Shift) and probe
    // there, the status line telling where and which colour; Enter picks as a click does
    // (with Shift it adds the colour, with Control it removes one).
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // The step is in view pixels, max(1, zoom) or ten times that with Shift. At zoom 4 that is
        // 4 view pixels, one picture pixel. Below zoom 1 the step stays one view pixel.
        const double step =
            std::max(1.0, Zoom()) * ((event->modifiers() & Qt::ShiftModifier) != 0 ? 10 : 1);
        const double dx = event->key() == Qt::Key_Left    ? -step
                          : event->key() == Qt::Key_Right ? step
                                                          : 0;
        const double dy = event->key() == Qt::Key_Up     ? -step
                          : event->key() == Qt::Key_Down ? step
                                                         : 0;
        // QRect's right() and bottom() are width - 1 and height - 1, so the clamped point stays
        // inside rect() and PictureAt accepts it.
        const QRectF area(rect());
        Probe(QPointF(std::clamp(pointer.x() + dx, area.left(), area.right()),
                      std::clamp(pointer.y() + dy, area.top(), area.bottom())));
        break;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Pick(pointer, event->modifiers());
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void TZoomView::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        spaceHeld_ = false;
        SetShowPicture(false);
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void TZoomView::PanBy(QPointF delta) {
    // The view delta is divided by the zoom to give picture units. It is subtracted so the picture
    // moves with the pointer.
    origin_ -= delta / Zoom();
    Clamp();
    Redraw();
}

QPointF TZoomView::PicturePoint(QPointF point) const {
    // The 0.5 puts pixel centres at whole numbers. For example, at zoom 1 with origin 0, view x =
    // 3.5, the centre of pixel 3, maps to 3.
    return origin_ + point / Zoom() - QPointF(0.5, 0.5);
}

void TZoomView::StrokeTo(QPointF point) {
    // Discs a quarter of the radius apart (at least half a pixel) make a stroke without gaps
    // however fast the pointer moves.
    const QPointF target = PicturePoint(point);
    // For example, radius 20 gives a spacing of 5. A move of 12 then gives 2 steps, with discs at
    // 5 and 10 along the line. lastDisc_ advances by 10, and the remaining 2 count toward the next
    // call. Moves shorter than the spacing emit nothing.
    const double spacing = std::max(strokeRadius_ / 4, 0.5);
    const QPointF delta = target - lastDisc_;
    const double length = std::hypot(delta.x(), delta.y());
    // The step count is capped at 100000, which bounds the vector for very long jumps.
    const auto steps = static_cast<int>(std::min(std::floor(length / spacing), 100000.0));
    if (steps <= 0) {
        return;
    }
    std::vector<std::pair<double, double>> discs;
    discs.reserve(static_cast<std::size_t>(steps));
    const QPointF step = delta * (spacing / length);
    for (int i = 1; i <= steps; ++i) {
        const QPointF disc = lastDisc_ + step * i;
        discs.emplace_back(disc.x(), disc.y());
    }
    lastDisc_ += step * steps;
    emit StrokePainted(discs);
}

void TZoomView::Pick(QPointF point, Qt::KeyboardModifiers modifiers) {
    const std::optional<QPoint> at = PictureAt(point);
    if (!at) {
        return;
    }
    emit Picked(at->x(), at->y(), modifiers);
}

void TZoomView::Probe(QPointF point) {
    lastPointer_ = point;
    // Probed is emitted only over the picture, but the status line is refreshed in every case, so
    // it falls back to the zoom alone.
    if (const std::optional<QPoint> at = PictureAt(point)) {
        emit Probed(at->x(), at->y());
    }
    ShowStatus();
}

void TZoomView::ShowStatus() {
    const double z = Zoom();
    // One decimal is shown below 10 %, so 1/32 reads as 3.1 % rather than 3 %.
    QString text = QStringLiteral("Zoom %1 %").arg(z * 100, 0, 'f', z < 0.1 ? 1 : 0);
    const std::optional<QPoint> at = PictureAt(lastPointer_);
    const TBitmap32& picture = source_.PictureBits();
    // PictureAt is bounded by the result's size, so the pixel is checked again against the picture
    // bits before it is read.
    if (at && at->x() < picture.Width() && at->y() < picture.Height()) {
        const TColor32 col = picture.PixelAt(at->x(), at->y());
        text += QStringLiteral("   x %1  y %2   R %3  G %4  B %5")
                    .arg(at->x())
                    .arg(at->y())
                    .arg(RedOf(col))
                    .arg(GreenOf(col))
                    .arg(BlueOf(col));
    }
    emit StatusChanged(text);
}

} // namespace tintavo
