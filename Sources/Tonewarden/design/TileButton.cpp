/*
 * A clickable base widget whose subclasses paint the card, while it handles pointer, hover and
 * keyboard behaviour. Entering or leaving the widget calls setHovering, which retargets the
 * optional scale Transition, calls the virtual hoverChanged (a repaint by default) and emits
 * hoveringChanged. Each widget child added later is made transparent to the mouse, so clicks reach
 * the button itself. event() lets the normal dispatch run the subclass's paintEvent first and then
 * draws the focus ring on top.
 */
#include "Tonewarden/design/TileButton.h"

#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/AccessibleFactory.h"
#include "Tonewarden/design/FocusRing.h"
#include "Tonewarden/design/PressableAccessible.h"

#include <QChildEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>

namespace tw {

TileButton::TileButton(QWidget* parent)
    : QAbstractButton(parent)
    , focusRing_(new FocusRing(this))
{
    // Every tile reads as a button, unless its class has an interface of its own.
    provideAccessible<TileButton, PressableAccessible>();
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
    // Tab only: a mouse click does not give the tile keyboard focus.
    setFocusPolicy(Qt::TabFocus);
}

bool TileButton::showsFocusRing() const
{
    return focusRing_->isShown();
}

bool TileButton::event(QEvent* event)
{
    // The base dispatch runs paintEvent first, so the ring is drawn over the card rather than
    // under it.
    const bool handled = QAbstractButton::event(event);
    // Over the subclass's card: the subclasses paint without knowing of the ring.
    if (event->type() == QEvent::Paint && showsFocusRing()) {
        QPainter painter(this);
        FocusRing::paint(painter, focusOutline());
    }
    return handled;
}

void TileButton::keyPressEvent(QKeyEvent* event)
{
    // Return and Enter click only with no modifier held; a modified press goes to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

QPainterPath TileButton::focusOutline() const
{
    QPainterPath outline;
    // Inset by 0.75 on each side, so a stroke centred on the path and up to 1.5 wide stays inside
    // rect().
    outline.addRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), Corner::card, Corner::card);
    return outline;
}

void TileButton::setHovering(bool hovering)
{
    if (hovering_ == hovering)
        return;
    hovering_ = hovering;
    // scale_ exists only after setHoverScale, so tiles that never called it change no scale.
    if (scale_)
        scale_->setTarget(hovering ? hoveredScale_ : 1, scaleMotion_);
    hoverChanged();
    emit hoveringChanged(hovering);
}

void TileButton::setHoverScale(qreal scale, const Motion& motion)
{
    hoveredScale_ = scale;
    scaleMotion_ = motion;
    // The Transition is created once, starting at 1. Later calls only change the target scale and
    // motion, which apply at the next hover change.
    if (!scale_)
        scale_ = new Transition(this, 1);
}

qreal TileButton::hoverScale() const
{
    return scale_ ? scale_->value() : 1;
}

QSize TileButton::sizeHint() const
{
    // With a layout the tile takes its children's size; the same holds for the minimum below.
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
    // A child that is not a widget is left alone.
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
