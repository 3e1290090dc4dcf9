/*
 * A widget that shows a picture scaled to fit its rectangle: either content set from outside,
 * which samples itself at any size, or else the bitmap it holds. Sampled keeps one buffer at the
 * device resolution of the picture's rectangle and reuses it until Invalidate marks it stale or
 * that size changes. paintEvent draws that buffer, converting its colours to sRGB when a colour
 * space is set. With keyboard focus a cursor drawn as a cross moves over the picture, and Enter or
 * Space sends the same MouseDown a click sends. PaintFirstView uses these views to put a preview
 * on screen once.
 */
#include "program/TImage32.h"

#include "engine/formats/JpegMetadata.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tintavo {

namespace {

// Flooring rather than truncating maps a position of -0.5 to -1, so points just left of or above
// the widget never land on pixel 0.
QPoint EventPoint(const QMouseEvent* event) {
    const QPointF p = event->position();
    return {static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y()))};
}

// A screen reader takes a view for a picture, not for an empty panel. Qt owns what the
// factory makes.
QAccessibleInterface* ViewAccessible(const QString& key, QObject* object) {
    // Qt asks the factory with the object's class name, so only this class gets the Graphic role.
    if (key == QLatin1String(TImage32::staticMetaObject.className()) && object->isWidgetType()) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Graphic);
    }
    return nullptr;
}

} // namespace

TImage32::TImage32(QWidget* parent) : QWidget(parent) {
    // A function-local static runs its initializer once, so the factory is installed once however
    // many views are made.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(ViewAccessible);
        return true;
    }();
    (void)factoryInstalled;
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Reached with Tab only: a click on the picture leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    // A change to the held bitmap repaints only when nothing else is shown: neither set content
    // nor an outside picture.
    Bitmap.SetOnChange([this] {
        if (!hasContent_ && picture_ == nullptr) {
            Invalidate();
        }
    });
}

void TImage32::Invalidate() {
    sampledValid_ = false;
    update();
    emit ContentChanged();
}

void TImage32::SetContent(ViewContent content) {
    content_ = std::move(content);
    hasContent_ = true;
    Invalidate();
    // Brought up to date now, from the state the content describes at this moment.
    Sampled();
}

void TImage32::SetPicture(const TBitmap32* picture) {
    picture_ = picture;
    // Set content hides the outside picture, so the view is left alone until ClearContent.
    if (!hasContent_) {
        Invalidate();
    }
}

void TImage32::ClearContent() {
    content_ = {};
    hasContent_ = false;
    Invalidate();
}

ViewContent TImage32::Shown() const {
    if (hasContent_) {
        return content_;
    }
    const TBitmap32& held = Held();
    if (held.IsEmpty()) {
        return {};
    }
    const TBitmap32* own = &held;
    // The sampler keeps a pointer to the held bitmap, so the returned content serves only while
    // that bitmap lives.
    return {held.Width(), held.Height(), [own](const ViewSampling& sampling, TBitmap32& out) {
                SamplePicture(*own, sampling, out);
            }};
}

TRect TImage32::PictureRect() const {
    // Set but empty content counts as 0 by 0, which gives an empty rectangle.
    const std::int32_t w = hasContent_ ? (content_.IsEmpty() ? 0 : content_.Width) : Held().Width();
    const std::int32_t h =
        hasContent_ ? (content_.IsEmpty() ? 0 : content_.Height) : Held().Height();
    return tintavo::PictureRect(width(), height(), w, h);
}

const TBitmap32& TImage32::Sampled() {
    const TRect r = PictureRect();
    const qreal ratio = devicePixelRatioF();
    // One buffer pixel per device pixel of the picture's rectangle.
    const QSize device(static_cast<int>(std::lround((r.Right - r.Left) * ratio)),
                       static_cast<int>(std::lround((r.Bottom - r.Top) * ratio)));
    // A rectangle of 200 by 100 at a ratio of 1.5 needs a buffer of 300 by 150. A resize or a move
    // to a screen with another ratio changes that size and rebuilds the buffer.
    if (sampledValid_ && device == sampledFor_) {
        return sampled_;
    }
    const ViewContent shown = Shown();
    if (shown.IsEmpty() || device.isEmpty()) {
        // An empty buffer makes paintEvent draw nothing.
        sampled_.Resize(0, 0);
    } else {
        shown.Sample(FitSampling(shown.Width, shown.Height, device.width(), device.height()),
                     sampled_);
    }
    sampledFor_ = device;
    sampledValid_ = true;
    return sampled_;
}

void TImage32::paintEvent(QPaintEvent* /*event*/) {
    const TRect r = PictureRect();
    const TBitmap32& picture = Sampled();
    if (r.Right <= r.Left || r.Bottom <= r.Top || picture.IsEmpty()) {
        return;
    }
    QImage image = DrawnImage(picture, colourSpace_);
    image.setDevicePixelRatio(devicePixelRatioF());
    QPainter painter(this);
    painter.drawImage(QPointF(r.Left, r.Top), image);
    // White 3-pixel strokes under black 1-pixel ones. Each arm runs from 3 to 8 pixels out, which
    // leaves the five pixels around the cursor bare.
    if (hasFocus()) {
        // A cross in black and white, seen on any picture, with a gap over the pixel itself.
        const QPoint c = cursor_;
        for (const auto& [colour, width] : {std::pair{Qt::white, 3}, std::pair{Qt::black, 1}}) {
            painter.setPen(QPen(colour, width));
            painter.drawLine(c.x() - 8, c.y(), c.x() - 3, c.y());
            painter.drawLine(c.x() + 3, c.y(), c.x() + 8, c.y());
            painter.drawLine(c.x(), c.y() - 8, c.x(), c.y() - 3);
            painter.drawLine(c.x(), c.y() + 3, c.x(), c.y() + 8);
        }
    }
}

void TImage32::MoveCursor(QPoint at) {
    const TRect r = PictureRect();
    if (r.Right <= r.Left || r.Bottom <= r.Top) {
        return;
    }
    // Kept on a pixel of the picture: with Left 10 and Right 110, an x of 200 becomes 109.
    cursor_ =
        QPoint(std::clamp(at.x(), r.Left, r.Right - 1), std::clamp(at.y(), r.Top, r.Bottom - 1));
    update();
    // Sent as a mouse move, so keyboard moves reach the same handlers as the mouse.
    emit MouseMove(this, Qt::NoModifier, cursor_.x(), cursor_.y());
}

void TImage32::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    const TRect r = PictureRect();
    const bool inside = cursor_.x() >= r.Left && cursor_.x() < r.Right && cursor_.y() >= r.Top &&
                        cursor_.y() < r.Bottom;
    // A cursor left outside the rectangle, after a resize for instance, starts again at the
    // centre.
    MoveCursor(inside ? cursor_ : QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
}

void TImage32::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void TImage32::keyPressEvent(QKeyEvent* event) {
    const int step = (event->modifiers() & Qt::ShiftModifier) != 0 ? 10 : 1;
    switch (event->key()) {
    case Qt::Key_Left:
        MoveCursor(cursor_ - QPoint(step, 0));
        break;
    case Qt::Key_Right:
        MoveCursor(cursor_ + QPoint(step, 0));
        break;
    case Qt::Key_Up:
        MoveCursor(cursor_ - QPoint(0, step));
        break;
    case Qt::Key_Down:
        MoveCursor(cursor_ + QPoint(0, step));
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: {
        const TRect r = PictureRect();
        if (r.Right > r.Left && r.Bottom > r.Top) {
            // The picture may have changed under the cursor since it last moved.
            MoveCursor(cursor_);
            emit MouseDown(this, Qt::LeftButton, Qt::NoModifier, cursor_.x(), cursor_.y());
        }
        break;
    }
    default:
        // Other keys, Tab among them, go on to QWidget's usual handling.
        QWidget::keyPressEvent(event);
    }
}

void TImage32::SetColourSpace(const QColorSpace& space) {
    if (space != colourSpace_) {
        colourSpace_ = space;
        update();
    }
}

void PaintFirstView(std::initializer_list<TImage32*> views, const TBitmap32& preview,
                    std::int32_t fullWidth, std::int32_t fullHeight) {
    // The content reports the full picture's size, so the rectangle is laid out for it, but it
    // samples the smaller preview at the size asked for. It holds the preview by reference, so it
    // is cleared before returning.
    const ViewContent first{
        fullWidth, fullHeight, [&preview](const ViewSampling& at, TBitmap32& out) {
            SamplePicture(preview,
                          FitSampling(preview.Width(), preview.Height(),
                                      static_cast<std::int32_t>(at.Columns.size()),
                                      static_cast<std::int32_t>(at.Rows.size())),
                          out);
        }};
    for (TImage32* view : views) {
        view->SetContent(first);
        view->setVisible(true);
    }
    // Every view is shown before any is repainted, and all are repainted at once with repaint
    // before any is hidden again.
    for (TImage32* view : views) {
        view->repaint();
    }
    for (TImage32* view : views) {
        view->setVisible(false);
        // The screen keeps the preview until the next paint; the view its own buffer.
        view->ClearContent();
    }
}

QColorSpace ViewColourSpace(std::span<const std::uint8_t> icc) {
    // A profile that is not RGB, is invalid, or is plain sRGB gives the null space, and the pixels
    // are then drawn as they are.
    if (!IsRgbProfile(icc)) {
        return {};
    }
    const QColorSpace space = QColorSpace::fromIccProfile(
        QByteArray(reinterpret_cast<const char*>(icc.data()), static_cast<qsizetype>(icc.size())));
    if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb)) {
        return {};
    }
    return space;
}

QImage DrawnImage(const TBitmap32& picture, const QColorSpace& space) {
    // The buffer's 0xAARRGGBB pixels are exactly Qt's RGB32 layout, which ignores alpha: the
    // picture is wrapped, not copied, unless its colours are converted for the screen.
    QImage image(reinterpret_cast<const uchar*>(picture.Bits()), picture.Width(), picture.Height(),
                 static_cast<qsizetype>(picture.Width()) * 4, QImage::Format_RGB32);
    // Unconverted, the image shares the picture's memory, so it must be drawn before that bitmap
    // changes, as paintEvent does.
    if (!space.isValid()) {
        return image;
    }
    image.setColorSpace(space);
    return image.convertedToColorSpace(QColorSpace::SRgb);
}

void TImage32::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = EventPoint(event);
    // Mouse positions go out as they are, even outside the picture, unlike the keyboard cursor,
    // which is clamped.
    emit MouseMove(this, event->modifiers(), p.x(), p.y());
}

void TImage32::mousePressEvent(QMouseEvent* event) {
    const QPoint p = EventPoint(event);
    emit MouseDown(this, event->button(), event->modifiers(), p.x(), p.y());
}

} // namespace tintavo
