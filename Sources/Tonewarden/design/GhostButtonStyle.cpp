/*
 * Draws a ghost button: a card-coloured body with a thin card stroke, sized from the label's
 * content plus insets, and the label painted inside by the shared content code.
 */
#include "Tonewarden/design/GhostButtonStyle.h"

#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/Shapes.h"

#include <QPainter>

namespace tw {

QSizeF GhostButtonStyle::bodySize(const ButtonLabel& label) const
{
    QSizeF content = contentSize(label);
    // Each inset counts on both sides of the content.
    return QSizeF(content.width() + 2 * insetX, content.height() + 2 * insetY);
}

void GhostButtonStyle::paint(QPainter& painter, const QRectF& body, const ButtonLabel& label, qreal pressed) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Pressed acts as a threshold: from 0.5 up the whole button, label included, drops to 70%
    // opacity, with no fade between.
    painter.setOpacity(pressed >= 0.5 ? 0.7 : 1.0);
    // The half-pixel inset keeps the 1px stroke inside body and on pixel centres.
    QPainterPath shape = Shapes::continuousRect(body.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius);
    painter.setPen(QPen(Color::cardStroke(), 1));
    painter.setBrush(Color::cardBG());
    painter.drawPath(shape);
    paintContent(painter, body, label);
    painter.restore();
}

QFont GhostButtonStyle::labelFont() const
{
    return Font::system(12, Font::Weight::medium);
}

QColor GhostButtonStyle::labelColor() const
{
    return Color::textPrimary();
}

} // namespace tw
