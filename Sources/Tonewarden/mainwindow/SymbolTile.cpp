/*
 * Paints a filled rounded square of a fixed side with a symbol centred on it. When the look has an
 * outline colour, it also draws a 1-point line just inside the edge. setLook replaces the whole
 * look and always repaints.
 */
#include "Tonewarden/mainwindow/SymbolTile.h"

#include "Tonewarden/design/Symbol.h"

#include <QPainter>
#include <QPainterPath>

namespace tw {

SymbolTile::SymbolTile(qreal size, qreal corner, Look look, QWidget* parent)
    : QWidget(parent), size_(size), corner_(corner), look_(std::move(look))
{
    setFixedSize(sizeHint());
}

void SymbolTile::setLook(Look look)
{
    look_ = std::move(look);
    update();
}

QSize SymbolTile::sizeHint() const
{
    return QSize(qCeil(size_), qCeil(size_));
}

void SymbolTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, size_, size_);
    QPainterPath shape;
    shape.addRoundedRect(box, corner_, corner_);
    painter.fillPath(shape, look_.fill);
    if (look_.outline) {
        QPainterPath inner;
        // Inset by half a point with the radius cut by the same half, so the 1-point pen lies
        // wholly inside the box and follows the fill's corners.
        inner.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), corner_ - 0.5, corner_ - 0.5);
        painter.setPen(QPen(*look_.outline, 1));
        painter.drawPath(inner);
    }
    Symbol::paintCentered(painter, box.center(), look_.symbolSize, look_.symbol, look_.symbolColor);
}

} // namespace tw
