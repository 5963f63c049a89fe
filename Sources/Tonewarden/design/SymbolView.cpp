/*
 * A fixed-size widget that paints one symbol, centred, at its point size. Mouse events pass
 * through it to whatever lies beneath.
 */
#include "Tonewarden/design/SymbolView.h"

#include "Tonewarden/design/Symbol.h"

#include <QPainter>

#include <cmath>

namespace tw {

SymbolView::SymbolView(const QString& name, qreal pointSize, const QColor& color, QWidget* parent)
    : QWidget(parent)
    , name_(name)
    , pointSize_(pointSize)
    , color_(color)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setName(const QString& name)
{
    // An unchanged name or colour skips the repaint.
    if (name == name_)
        return;
    name_ = name;
    update();
}

void SymbolView::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    update();
}

QSize SymbolView::sizeHint() const
{
    // Rounded up to whole pixels, so 13.5 points asks for 14 x 14.
    int side = int(std::ceil(pointSize_));
    return QSize(side, side);
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Symbol::paintCentered(painter, QRectF(rect()).center(), pointSize_, name_, color_);
}

} // namespace tw
