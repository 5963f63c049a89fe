/*
 * A card widget: a vertical layout, inset by the padding, holds at most one content widget.
 * paintEvent draws the variant's fill and outline through the static paint, which views that draw
 * their own cards also call directly.
 */
#include "Tonewarden/design/Surface.h"

#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/Shapes.h"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tw {

Surface::Surface(Variant variant, qreal padding, qreal corner, QWidget* parent)
    : QWidget(parent)
    , variant_(variant)
    , corner_(corner)
    , layout_(new QVBoxLayout(this))
{
    // Layout margins are whole pixels, so lround turns a padding of 12.5 into 13.
    int inset = int(std::lround(padding));
    layout_->setContentsMargins(inset, inset, inset, inset);
    layout_->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void Surface::setContent(QWidget* content)
{
    // The previous content is deleted before the new one is added. Passing null just empties the
    // card.
    delete content_;
    content_ = content;
    if (content_)
        layout_->addWidget(content_);
}

void Surface::setVariant(Variant variant)
{
    variant_ = variant;
    // Repaints even when the variant is unchanged.
    update();
}

QColor Surface::fillColor(Variant variant)
{
    switch (variant) {
    case Variant::plain:
        return Color::cardBG();
    case Variant::raised:
        return Color::white(0.04);
    case Variant::accent:
        return Color::at(Color::brandSage(), 0.08);
    }
    // Reached only for a value outside the three variants, and falls back to the plain fill.
    return Color::cardBG();
}

QColor Surface::outlineColor(Variant variant)
{
    switch (variant) {
    case Variant::plain:
        return Color::cardStroke();
    case Variant::raised:
        return Color::cardStrokeHover();
    case Variant::accent:
        return Color::at(Color::brandSage(), 0.3);
    }
    return Color::cardStroke();
}

void Surface::paint(QPainter& painter, const QRectF& rect, Variant variant, qreal corner)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The 1-point outline is centred on the shape's edge; half of it would fall outside a
    // widget, so the shape is inset by half a point to keep the whole stroke visible.
    QPainterPath shape = Shapes::continuousRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), corner);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColor(variant));
    painter.drawPath(shape);
    painter.setPen(QPen(outlineColor(variant), 1));
    painter.setBrush(Qt::NoBrush);
    // The fill is drawn first so that the outline lies over its edge.
    painter.drawPath(shape);
    painter.restore();
}

void Surface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, rect(), variant_, corner_);
}

} // namespace tw
