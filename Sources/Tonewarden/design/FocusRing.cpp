/*
 * Tracks, through an event filter on the control, how the focus last arrived, and isShown combines
 * that flag with the control's current focus; paint is a static helper the control's own paint
 * code calls with its outline.
 */
#include "Tonewarden/design/FocusRing.h"

#include "Tonewarden/design/DesignSystem.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace tw {

// The control becomes the parent, so the ring is deleted with it.
FocusRing::FocusRing(QWidget* control)
    : QObject(control)
    , control_(control)
{
    control->installEventFilter(this);
}

bool FocusRing::isShown() const
{
    return keyboard_ && control_->hasFocus();
}

void FocusRing::paint(QPainter& painter, const QPainterPath& outline)
{
    painter.save();
    painter.setOpacity(1);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Color::at(Color::brandSage(), 0.6), 1.5));
    painter.drawPath(outline);
    painter.restore();
}

void FocusRing::setKeyboard(bool keyboard)
{
    keyboard_ = keyboard;
    control_->update();
}

bool FocusRing::eventFilter(QObject*, QEvent* event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
        switch (static_cast<QFocusEvent*>(event)->reason()) {
        case Qt::MouseFocusReason:
            setKeyboard(false);
            break;
        // Window activation and popups neither set nor clear the flag: only a repaint, so the ring
        // returns as it was.
        case Qt::ActiveWindowFocusReason:
        case Qt::PopupFocusReason:
            control_->update();
            break;
        default:
            setKeyboard(true);
            break;
        }
        break;
    case QEvent::FocusOut:
        control_->update();
        break;
    case QEvent::Hide:
        // A window opened anew (the popover) starts without the ring, however it was left.
        keyboard_ = false;
        break;
    // Any key used while focused turns the ring on, even after a click brought the focus.
    case QEvent::KeyPress:
        if (!keyboard_)
            setKeyboard(true);
        break;
    default:
        break;
    }
    // Never consumes the event, so the control still receives it.
    return false;
}

} // namespace tw
