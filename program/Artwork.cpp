/*
 * Draws the program's three pictures as square QPixmaps of any asked size: a greyscale photograph
 * in which one flower keeps its colour, a palette with a brush, and a dropper letting fall a red
 * drop. Canvas gives each drawing a transparent, antialiased pixmap whose painter is already
 * scaled, so the drawing code works in 64 x 64 grid units whatever the size. Tapered builds the
 * outlines of the dropper's tube.
 */
#include "program/Artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <functional>

namespace tintavo {

namespace {

// Every picture is drawn on a 64 x 64 design grid and scaled to the size asked for.
QPixmap Canvas(int size, const std::function<void(QPainter&)>& draw) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Size 32 gives a factor of 0.5, so the grid's far corner (64, 64) lands on (32, 32).
    painter.scale(size / 64.0, size / 64.0);
    draw(painter);
    return pixmap;
}

// An outline about the vertical axis: straight sides `half` either side of it from `top` down
// to `shoulder`, then narrowing to a tip `tipHalf` either side at `tip`.
QPainterPath Tapered(double half, double top, double shoulder, double tipHalf, double tip) {
    QPainterPath path;
    path.moveTo(-half, top);
    path.lineTo(half, top);
    path.lineTo(half, shoulder);
    path.lineTo(tipHalf, tip);
    path.lineTo(-tipHalf, tip);
    path.lineTo(-half, shoulder);
    path.closeSubpath();
    return path;
}

} // namespace

QPixmap TintavoLogo(int size) {
    return Canvas(size, [](QPainter& p) {
        // A tilted photograph in greys...
        p.translate(32, 32);
        // Translating to the centre, rotating and translating back turns the whole photograph 8
        // degrees about the grid's centre (32, 32) rather than about its top-left corner.
        p.rotate(-8);
        p.translate(-32, -32);
        p.setPen(QPen(QColor(70, 70, 70), 1.2));
        p.setBrush(QColor(250, 250, 250));
        p.drawRoundedRect(QRectF(7, 9, 50, 46), 3, 3);
        QLinearGradient sky(0, 13, 0, 49);
        sky.setColorAt(0, QColor(200, 200, 200));
        sky.setColorAt(1, QColor(120, 120, 120));
        p.setPen(Qt::NoPen);
        p.setBrush(sky);
        // The sky sits 4 units inside the frame on every side, and the gradient spans exactly its
        // height, 13 to 49.
        p.drawRect(QRectF(11, 13, 42, 36));
        p.setBrush(QColor(90, 90, 90));
        QPainterPath hill;
        hill.moveTo(11, 49);
        hill.cubicTo(20, 36, 32, 40, 53, 33);
        hill.lineTo(53, 49);
        // Closing the path runs back along the sky's bottom edge, so the hill fills everything
        // below the curve.
        hill.closeSubpath();
        p.drawPath(hill);
        // ...in which one flower keeps its colour.
        p.setPen(QPen(QColor(40, 120, 40), 1.6));
        p.drawLine(QPointF(32, 46), QPointF(32, 32));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(220, 30, 60));
        // Five petals 72 degrees apart make a full turn. Each ellipse spans -9 to 0 in y, so it
        // reaches outward from the flower's centre (32, 27). save and restore keep the rotations
        // from adding up.
        for (int i = 0; i < 5; ++i) {
            p.save();
            p.translate(32, 27);
            p.rotate(i * 72.0);
            p.drawEllipse(QRectF(-3, -9, 6, 9));
            p.restore();
        }
        // Drawn after the petals, so the yellow centre covers where they meet.
        p.setBrush(QColor(255, 200, 40));
        p.drawEllipse(QPointF(32, 27), 2.6, 2.6);
    });
}

QPixmap PaletteArt(int size) {
    return Canvas(size, [](QPainter& p) {
        // The palette: a rounded board with a thumb hole.
        QPainterPath board;
        board.addEllipse(QRectF(4, 14, 50, 38));
        QPainterPath hole;
        hole.addEllipse(QRectF(14, 36, 9, 7));
        QRadialGradient wood(QPointF(24, 26), 34);
        wood.setColorAt(0, QColor(236, 200, 150));
        wood.setColorAt(1, QColor(190, 140, 90));
        p.setPen(QPen(QColor(120, 80, 40), 1.2));
        p.setBrush(wood);
        // Subtracting the hole leaves it transparent rather than painted over.
        p.drawPath(board.subtracted(hole));
        const QColor paints[] = {QColor(220, 30, 40), QColor(250, 200, 30), QColor(40, 160, 60),
                                 QColor(40, 90, 220), QColor(250, 250, 250)};
        const QPointF spots[] = {{17, 23}, {28, 19}, {39, 21}, {45, 30}, {40, 41}};
        p.setPen(QPen(QColor(0, 0, 0, 60), 0.6));
        for (int i = 0; i < 5; ++i) {
            p.setBrush(paints[i]);
            p.drawEllipse(spots[i], 4.0, 3.4);
        }
        // The brush across it: handle, ferrule and a red-tipped head.
        p.save();
        // The brush is laid out along its own x axis about (33, 33): handle from -3 to 27, ferrule
        // from -9 to -3, head tapering to -20. It is then turned 40 degrees, and restore brings
        // back the unrotated grid.
        p.translate(33, 33);
        p.rotate(-40);
        p.setPen(QPen(QColor(80, 40, 20), 0.8));
        p.setBrush(QColor(150, 75, 35));
        p.drawRoundedRect(QRectF(-3, -2, 30, 4), 2, 2);
        p.setBrush(QColor(190, 190, 200));
        p.drawRect(QRectF(-9, -2.2, 6, 4.4));
        QPainterPath head;
        head.moveTo(-9, -2.2);
        head.cubicTo(-14, -2.5, -18, -0.5, -20, 0);
        head.cubicTo(-18, 0.5, -14, 2.5, -9, 2.2);
        head.closeSubpath();
        p.setBrush(QColor(60, 40, 30));
        p.drawPath(head);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(220, 30, 40));
        p.drawEllipse(QPointF(-18, 0), 2.2, 1.2);
        p.restore();
    });
}

QPixmap DropperArt(int size) {
    return Canvas(size, [](QPainter& p) {
        p.save();
        // The dropper is laid out upright about (32, 30) and turned 45 degrees. Its tip at (0, 20)
        // lands at about (17.9, 44.1) on the grid.
        p.translate(32, 30);
        p.rotate(45);
        // Rubber bulb.
        p.setPen(QPen(QColor(90, 20, 20), 1));
        p.setBrush(QColor(60, 60, 70));
        p.drawRoundedRect(QRectF(-6, -26, 12, 14), 6, 6);
        p.setBrush(QColor(40, 40, 45));
        p.drawRect(QRectF(-7, -13, 14, 3));
        // Glass tube, half filled with red.
        p.setPen(QPen(QColor(90, 110, 130), 1));
        p.setBrush(QColor(210, 230, 245, 200));
        // The glass is 8 units wide from -10 to 12, then narrows to 2 wide at 20.
        p.drawPath(Tapered(4, -10, 12, 1, 20));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(220, 30, 40));
        // The red starts at 2, so only the lower part of the tube holds it. Its smaller halves
        // leave a rim of glass showing.
        p.drawPath(Tapered(3.2, 2, 12, 0.8, 19));
        p.setBrush(QColor(255, 255, 255, 150));
        p.drawRect(QRectF(-2.6, -8, 1.2, 18));
        p.restore();
        // The drop it lets fall.
        QPainterPath drop;
        // Drawn after restore, in the unrotated grid, so the drop starts at (14, 47), just below
        // the tube's turned tip.
        drop.moveTo(14, 47);
        drop.cubicTo(10, 53, 9, 56, 14, 58);
        drop.cubicTo(19, 56, 18, 53, 14, 47);
        p.setPen(QPen(QColor(120, 10, 20), 0.8));
        p.setBrush(QColor(220, 30, 40));
        p.drawPath(drop);
    });
}

} // namespace tintavo
