/*
 * Overrides ButtonStyle for the filled primary button. bodySize adds the size-dependent insets
 * around the label's content size. outline gives the rounded shape that paint fills. paint scales
 * that body about its centre by the press amount, fills the gradient and a fading accent, then
 * draws the label.
 */
#include "Tonewarden/design/PrimaryButtonStyle.h"

#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/Shapes.h"

#include <QPainter>

namespace tw {

PrimaryButtonStyle::PrimaryButtonStyle(ControlSize size)
    : size_(size)
{
}

QMarginsF PrimaryButtonStyle::insets() const
{
    return isLarge() ? QMarginsF(18, 9, 18, 9) : QMarginsF(14, 7, 14, 7);
}

std::optional<ShadowStyle> PrimaryButtonStyle::shadow() const
{
    return ShadowStyle { Color::at(Color::brandSage(), 0.3), 6, 2 };
}

QPainterPath PrimaryButtonStyle::outline(const QRectF& body) const
{
    return Shapes::continuousRect(body, cornerRadius);
}

QSizeF PrimaryButtonStyle::bodySize(const ButtonLabel& label) const
{
    QMarginsF inset = insets();
    QSizeF content = contentSize(label);
    return QSizeF(content.width() + inset.left() + inset.right(), content.height() + inset.top() + inset.bottom());
}

void PrimaryButtonStyle::paint(QPainter& painter, const QRectF& body, const ButtonLabel& label, qreal pressed) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // pressed runs from 0 to 1: at 1 the scale is 1 - 0.02 = 0.98, at 0.5 it is 0.99.
    qreal scale = 1 - (1 - pressedScale) * pressed;
    painter.translate(body.center());
    painter.scale(scale, scale);
    painter.translate(-body.center());

    QPainterPath shape = outline(body);
    painter.setPen(Qt::NoPen);
    painter.setBrush(BrandGradient::primary());
    painter.drawPath(shape);
    // The accent's opacity follows pressed, so the fill blends from gradient to solid as the press
    // springs in.
    if (pressed > 0) {
        painter.setOpacity(pressed);
        painter.setBrush(Color::brandSage());
        painter.drawPath(shape);
        painter.setOpacity(1);
    }
    // This still runs under the press transform, so the label shrinks with the body.
    paintContent(painter, body, label);
    painter.restore();
}

Motion PrimaryButtonStyle::pressMotion() const
{
    return Motion::spring(0.18);
}

QFont PrimaryButtonStyle::labelFont() const
{
    return Font::system(isLarge() ? 13 : 12, Font::Weight::semibold);
}

QColor PrimaryButtonStyle::labelColor() const
{
    return Qt::white;
}

} // namespace tw
