/*
 * Draws a pill-shaped switch. A click reports the opposite of the shown state but does not change
 * it; only setOn changes what is drawn.
 */
#include "Tonewarden/mainwindow/MiniSwitch.h"

#include "Tonewarden/shell/DesignSystem.h"

#include <QPainter>

namespace tw {

MiniSwitch::MiniSwitch(QWidget* parent)
    : QAbstractButton(parent)
{
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::NoFocus);
    // on_ is left alone here; the owner must call setOn for the switch to move.
    connect(this, &QAbstractButton::clicked, this, [this] { emit flipped(!on_); });
}

void MiniSwitch::setOn(bool on)
{
    if (on_ == on)
        return;
    on_ = on;
    update();
}

void MiniSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At the 28×16 size hint the track is 27×15 with radius 7.5, and the knob is 12 across, drawn
    // at x 2 when off and 14 when on.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(on_ ? Color::brandSage() : Color::white(0.16));
    if (isDown())
        painter.setOpacity(0.8);
    painter.drawRoundedRect(track, radius, radius);
    const qreal knob = track.height() - 3;
    const qreal x = on_ ? track.right() - 1.5 - knob : track.left() + 1.5;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 1.5, knob, knob));
}

} // namespace tw
