#include "Tonewarden/mainwindow/CardFrame.h"

#include "Tonewarden/design/Shapes.h"

#include <QPainter>
#include <QPainterPath>

namespace tw {

CardFrame::CardFrame(const QColor& fill, const QColor& stroke, qreal corner, QWidget* parent)
    : QWidget(parent)
    , fill_(fill)
    , stroke_(stroke)
    , corner_(corner)
{
    setAttribute(Qt::WA_Hover);
}

void CardFrame::setColors(const QColor& fill, const QColor& stroke)
{
    fill_ = fill;
    stroke_ = stroke;
    update();
}

void CardFrame::setHoverColors(const QColor& fill, const QColor& stroke)
{
    hoverFill_ = fill;
    hoverStroke_ = stroke;
    hasHoverColors_ = true;
    update();
}

void CardFrame::setFlatBottom(bool flat)
{
    if (flat == flatBottom_)
        return;
    flatBottom_ = flat;
    update();
}

QColor CardFrame::currentFill() const
{
    return hovering_ && hasHoverColors_ ? hoverFill_ : fill_;
}

QColor CardFrame::currentStroke() const
{
    return hovering_ && hasHoverColors_ ? hoverStroke_ : stroke_;
}

QPainterPath CardFrame::shape(const QRectF& rect, qreal corner, bool flatBottom)
{
    if (!flatBottom)
        return Shapes::continuousRect(rect, corner);
    // Square bottom corners: a rounded shape reaching past the bottom edge, cut off there.
    QPainterPath rounded = Shapes::continuousRect(rect.adjusted(0, 0, 0, corner), corner);
    QPainterPath clip;
    clip.addRect(rect);
    return rounded.intersected(clip);
}

void CardFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path = shape(area, corner_, flatBottom_);
    painter.fillPath(path, currentFill());
    painter.setPen(QPen(currentStroke(), 1));
    painter.drawPath(path);
}

void CardFrame::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovering(true);
}

void CardFrame::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovering(false);
}

void CardFrame::setHovering(bool hovering)
{
    if (hovering == hovering_)
        return;
    hovering_ = hovering;
    update();
    emit hoveringChanged(hovering);
}

} // namespace tw
