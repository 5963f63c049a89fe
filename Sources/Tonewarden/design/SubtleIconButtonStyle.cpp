/*
 * Sizes every icon button as a fixed square, whatever its label. It paints a rounded backdrop
 * under the content only in the pressed half of the press amount.
 */
#include "Tonewarden/design/SubtleIconButtonStyle.h"

#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/Shapes.h"

#include <QPainter>

namespace tw {

QSizeF SubtleIconButtonStyle::bodySize(const ButtonLabel&) const
{
    return QSizeF(side, side);
}

void SubtleIconButtonStyle::paint(QPainter& painter, const QRectF& body, const ButtonLabel& label, qreal pressed) const
{
    // The backdrop switches on at 0.5 rather than fading in, so a press shows either at once or
    // not at all.
    if (pressed >= 0.5) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Color::cardBGHover());
        painter.drawPath(Shapes::continuousRect(body, cornerRadius));
        painter.restore();
    }
    paintContent(painter, body, label);
}

QFont SubtleIconButtonStyle::labelFont() const
{
    return Font::system(12, Font::Weight::medium);
}

QColor SubtleIconButtonStyle::labelColor() const
{
    return Color::textSecondary();
}

} // namespace tw
