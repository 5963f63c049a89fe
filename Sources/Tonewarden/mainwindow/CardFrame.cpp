/*
 * Paints the card's rounded fill and outline, blending toward the hover colours by a Transition
 * that runs to 1 while the pointer is over the card and back to 0 after it leaves. Enter and leave
 * events set the hovering flag, which retargets that Transition with the stored motion and emits
 * hoveringChanged. An optional ShadowUnderlay builds its outline through shape() and, given a
 * hovered style, follows the Transition's value.
 */
#include "Tonewarden/mainwindow/CardFrame.h"

#include "Tonewarden/design/ShadowUnderlay.h"
#include "Tonewarden/design/Shapes.h"

#include <QPainter>
#include <QPainterPath>

namespace tw {

CardFrame::CardFrame(const QColor& fill, const QColor& stroke, qreal corner, QWidget* parent)
    : QWidget(parent)
    , fill_(fill)
    , stroke_(stroke)
    , corner_(corner)
    , hover_(new Transition(this, 0))
{
    setAttribute(Qt::WA_Hover);
}

void CardFrame::setColors(const QColor& fill, const QColor& stroke)
{
    fill_ = fill;
    stroke_ = stroke;
    update();
}

void CardFrame::setHoverColors(const QColor& fill, const QColor& stroke, const Motion& motion)
{
    hoverFill_ = fill;
    hoverStroke_ = stroke;
    hasHoverColors_ = true;
    hoverMotion_ = motion;
    update();
}

void CardFrame::setElevation(const ShadowStyle& resting, const std::optional<ShadowStyle>& hovered)
{
    // Each call replaces any earlier shadow; the lambda captures this, so the shadow reads corner_
    // and flatBottom_ whenever it reshapes.
    delete shadow_;
    shadow_ = new ShadowUnderlay(this, resting, [this](const QSizeF& size) {
        return shape(QRectF(QPointF(), size), corner_, flatBottom_);
    });
    if (hovered) {
        shadow_->setRaisedStyle(*hovered);
        // Starts the lift at the current hover amount, so a shadow set while hovered does not
        // jump.
        shadow_->setRaised(hover_->value());
        connect(hover_, &Transition::valueChanged, shadow_, &ShadowUnderlay::setRaised);
    }
}

qreal CardFrame::hoverAmount() const
{
    return hover_->value();
}

void CardFrame::setFlatBottom(bool flat)
{
    if (flat == flatBottom_)
        return;
    flatBottom_ = flat;
    // The shadow reads flatBottom_ through its callback, so it must be reshaped after the flag
    // changes.
    if (shadow_)
        shadow_->reshape();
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
    // The half-point inset keeps the 1-point stroke on pixel centres and inside the widget.
    QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path = shape(area, corner_, flatBottom_);
    // Without hover colours the blend stays at 0, so the unset hoverFill_ and hoverStroke_ never
    // show.
    qreal hover = hasHoverColors_ ? hover_->value() : 0;
    painter.fillPath(path, Color::mix(fill_, hoverFill_, hover));
    painter.setPen(QPen(Color::mix(stroke_, hoverStroke_, hover), 1));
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
    hover_->setTarget(hovering ? 1 : 0, hoverMotion_);
    emit hoveringChanged(hovering);
}

} // namespace tw
