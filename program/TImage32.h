#pragma once

#include "engine/core/PictureRect.h"
#include "engine/core/TBitmap32.h"
#include "engine/render/ViewSampling.h"

#include <QColorSpace>
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>

namespace tintavo {

// What a view shows without holding it: a picture of Width x Height whose pixels a sampler
// writes for any mapping (the sampled buffer is the mapping's size). A view of a large
// picture thus costs what its own size costs, not the picture's. An empty content shows
// nothing.
struct ViewContent {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::function<void(const ViewSampling& sampling, TBitmap32& out)> Sample;

    bool IsEmpty() const { return Width <= 0 || Height <= 0 || !Sample; }
};

// A picture view: shows its own pixel buffer, or a content that samples a picture held
// elsewhere, scaled to fit, aspect ratio kept, in its top-left corner with nearest-neighbour
// sampling and alpha ignored. The sampled buffer has one pixel per device pixel (the
// screen's device pixel ratio) and is drawn 1:1; it is rebuilt when the content or the
// buffer changes, or the view's size or ratio does.
//
// Pointer moves (with or without a button) and button presses are reported with the view
// itself as the sender. While a button is held the view keeps the pointer, so moves outside
// it are still reported, with coordinates that may be negative or beyond its size. A hidden
// view draws nothing and reports nothing.
//
// For the keyboard the view has a cursor, drawn while the view has the focus: the arrow keys
// move it a view pixel at a time (ten with Shift) over the drawn picture and report it as a
// pointer move; Enter, Return and Space report a left-button press there.
class TImage32 : public QWidget {
    Q_OBJECT
public:
    explicit TImage32(QWidget* parent = nullptr);

    // The view's own buffer, shown while no content and no picture is set.
    TBitmap32 Bitmap;
    // Shows `picture`, held elsewhere, instead of the own buffer while no content is set (null:
    // the own buffer again). Its holder keeps it alive and calls this again when it changes.
    void SetPicture(const TBitmap32* picture);

    // Shows `content` instead of the own buffer (an empty content shows nothing), sampled at
    // once. SetContent({}) with the own buffer empty shows nothing either.
    void SetContent(ViewContent content);
    void ClearContent();
    bool HasContent() const { return hasContent_; }
    // What the view shows: the content, or one that samples the own buffer.
    ViewContent Shown() const;

    // Where the picture is drawn, in the view's coordinates (Right and Bottom exclusive);
    // (0, 0, 0, 0) when nothing is shown or the view is empty.
    TRect PictureRect() const;

    // The sampled buffer as it will be drawn, brought up to date first (device pixels).
    const TBitmap32& Sampled();

    // The colour space the pixels are in: they are drawn converted to sRGB. An invalid space
    // (the default) draws them as they are; the buffers and what is sampled never change.
    void SetColourSpace(const QColorSpace& space);

    // The keyboard cursor, in the view's coordinates.
    QPoint KeyboardCursor() const { return cursor_; }

signals:
    void MouseMove(tintavo::TImage32* sender, Qt::KeyboardModifiers shift, int x, int y);
    void MouseDown(tintavo::TImage32* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                   int x, int y);
    // The content changed (set, cleared, or the own buffer announced a change).
    void ContentChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Invalidate();
    // Puts the keyboard cursor at `at`, kept on the drawn picture, and reports it.
    void MoveCursor(QPoint at);
    QPoint cursor_{-1, -1};

    // What shows while no content is set: the own buffer or a picture held elsewhere.
    const TBitmap32& Held() const { return picture_ != nullptr ? *picture_ : Bitmap; }
    const TBitmap32* picture_ = nullptr;
    ViewContent content_;
    bool hasContent_ = false;
    TBitmap32 sampled_;
    bool sampledValid_ = false;
    QSize sampledFor_;
    QColorSpace colourSpace_;
};

// Paints `preview` at once in each of the hidden `views`, fitted as a picture of fullWidth x
// fullHeight is, while the full picture is still being read. The views are left hidden, showing
// their own buffers (a content set before is dropped), and the preview is not held.
void PaintFirstView(std::initializer_list<TImage32*> views, const TBitmap32& preview,
                    std::int32_t fullWidth, std::int32_t fullHeight);

// The colour space a picture's ICC profile describes, for drawing: invalid when the profile is
// empty, not an RGB one, one Qt cannot use, or sRGB itself.
QColorSpace ViewColourSpace(std::span<const std::uint8_t> icc);

// Wraps `picture` (0xAARRGGBB, alpha ignored) as an image for drawing, converted from `space`
// to sRGB when it is valid.
QImage DrawnImage(const TBitmap32& picture, const QColorSpace& space);

} // namespace tintavo
