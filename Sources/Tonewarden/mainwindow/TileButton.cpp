/*
 * Makes a clickable container whose child widgets are made transparent to the mouse as they are
 * added, so every press lands on the button itself. Enter and leave events drive setHovering,
 * which records the state, lets a subclass react through hoverChanged, then emits hoveringChanged.
 */
#include "Tonewarden/mainwindow/TileButton.h"

#include <QChildEvent>
#include <QLayout>

namespace tw {

TileButton::TileButton(QWidget* parent)
    : QAbstractButton(parent)
{
    // Hover attribute so the widget gets repainted when the pointer enters or leaves it.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
}

void TileButton::setHovering(bool hovering)
{
    // Returns early when nothing changes, so repeated calls neither re-run hoverChanged nor emit
    // the signal twice.
    if (hovering_ == hovering)
        return;
    hovering_ = hovering;
    if (scale_)
        scale_->setTarget(hovering ? hoveredScale_ : 1, scaleMotion_);
    hoverChanged();
    emit hoveringChanged(hovering);
}

void TileButton::setHoverScale(qreal scale, const Motion& motion)
{
    hoveredScale_ = scale;
    scaleMotion_ = motion;
    if (!scale_)
        scale_ = new Transition(this, 1);
}

qreal TileButton::hoverScale() const
{
    return scale_ ? scale_->value() : 1;
}

QSize TileButton::sizeHint() const
{
    // With a layout, the size follows the children it holds; without one, the button's default
    // applies.
    return layout() ? layout()->sizeHint() : QAbstractButton::sizeHint();
}

QSize TileButton::minimumSizeHint() const
{
    return layout() ? layout()->minimumSize() : QAbstractButton::minimumSizeHint();
}

void TileButton::passPointerThrough(QWidget* child)
{
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TileButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    setHovering(true);
}

void TileButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    setHovering(false);
}

void TileButton::childEvent(QChildEvent* event)
{
    QAbstractButton::childEvent(event);
    // Only widget children are made transparent; other child objects pass untouched, and a widget
    // added at any later time is caught here too.
    if (event->added() && event->child()->isWidgetType())
        passPointerThrough(static_cast<QWidget*>(event->child()));
}

void TileButton::paintEvent(QPaintEvent*)
{
}

void TileButton::hoverChanged()
{
    update();
}

} // namespace tw
