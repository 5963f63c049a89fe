/*
 * A checkable button drawn as a 32×18 capsule switch. QAbstractButton does the toggling on a click
 * or a key press. paintEvent only reads isChecked, isDown and hasFocus to pick the track fill, the
 * knob position and the focus ring.
 */
#include "Tonewarden/mainwindow/SwitchToggle.h"

#include "Tonewarden/design/AccessibleFactory.h"
#include "Tonewarden/design/PressableAccessible.h"

#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/FocusRing.h"
#include "Tonewarden/design/Shapes.h"

#include <QPainter>
#include <QPainterPath>

namespace tw {

SwitchToggle::SwitchToggle(QWidget* parent)
    : QAbstractButton(parent)
{
    provideAccessible<SwitchToggle, PressableAccessible>();
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Tab can focus it, but a click does not take keyboard focus.
    setFocusPolicy(Qt::TabFocus);
}

QSize SwitchToggle::sizeHint() const
{
    return { 32, 18 };
}

void SwitchToggle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF track = QRectF(0, 0, 32, 18);
    // The track keeps its 32×18 size and is centred whatever size the widget gets.
    track.moveCenter(QRectF(rect()).center());
    QColor fill = isChecked() ? Color::brandSage() : Color::white(0.16);
    // Darkened while held down, as feedback before the release toggles it.
    if (isDown())
        fill = fill.darker(115);
    painter.fillPath(Shapes::capsule(track), fill);
    // The knob is 14 points, inset 2 from the track. With the track at x 0, it sits at x 2 when
    // off and at 32 − 2 − 14 = 16 when on.
    qreal knob = track.height() - 4;
    qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    // Drawn 1.5 points outside the track so it does not cover the fill.
    if (hasFocus())
        FocusRing::paint(painter, Shapes::capsule(track.adjusted(-1.5, -1.5, 1.5, 1.5)));
}

} // namespace tw
