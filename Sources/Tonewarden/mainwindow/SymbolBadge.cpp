/*
 * Paints a fixed-size rounded tile that shows either a centred symbol or, once setImage has given
 * one, a pixmap clipped to a smaller rounded square centred on the tile. Each setter compares with
 * the stored value first and repaints only on a change. paintEvent reads look_, symbol_ and the
 * image fields to choose what to draw.
 */
#include "Tonewarden/mainwindow/SymbolBadge.h"

#include "Tonewarden/design/Shapes.h"
#include "Tonewarden/design/Symbol.h"

#include <QPainter>
#include <QPainterPath>

namespace tw {

SymbolBadge::SymbolBadge(const Look& look, const QString& symbol, QWidget* parent)
    : QWidget(parent)
    , look_(look)
    , symbol_(symbol)
{
    // The size is fixed once here from look_.size; nothing in this file changes the size later.
    setFixedSize(sizeHint());
}

void SymbolBadge::setSymbol(const QString& symbol)
{
    if (symbol == symbol_)
        return;
    symbol_ = symbol;
    update();
}

void SymbolBadge::setSymbolColor(const QColor& color)
{
    if (color == look_.symbolColor)
        return;
    look_.symbolColor = color;
    update();
}

void SymbolBadge::setImage(const std::optional<QPixmap>& image, qreal imageSize, qreal imageCorner)
{
    // Pixmaps compare by cache key, so passing the same pixmap again with the same size and corner
    // schedules no repaint.
    bool sameImage = image.has_value() == image_.has_value() && (!image || image->cacheKey() == image_->cacheKey());
    if (sameImage && imageSize == imageSize_ && imageCorner == imageCorner_)
        return;
    image_ = image;
    imageSize_ = imageSize;
    imageCorner_ = imageCorner;
    update();
}

QSize SymbolBadge::sizeHint() const
{
    // Rounded up so a fractional side still fits: a size of 27.5 gives 28 by 28.
    return { int(std::ceil(look_.size)), int(std::ceil(look_.size)) };
}

void SymbolBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QRectF tile(0, 0, look_.size, look_.size);
    // The tile is skipped only when an image is shown and tileBehindImage_ is false.
    if (!image_ || tileBehindImage_)
        painter.fillPath(Shapes::continuousRect(tile, look_.corner), look_.fill);
    if (image_) {
        QRectF frame(0, 0, imageSize_, imageSize_);
        frame.moveCenter(tile.center());
        painter.setClipPath(Shapes::continuousRect(frame, imageCorner_));
        // The whole pixmap is scaled into the frame, and the return keeps the symbol from being
        // drawn over it.
        painter.drawPixmap(frame, *image_, QRectF(QPointF(0, 0), image_->size()));
        return;
    }
    Symbol::paintCentered(painter, tile.center(), look_.symbolSize, symbol_, look_.symbolColor);
}

} // namespace tw
