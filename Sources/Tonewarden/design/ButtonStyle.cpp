/*
 * Measures and paints the label that every button style shares. contentSize lays the icon and the
 * text side by side, and paintContent repeats those same widths to centre that box in an area
 * before drawing it. A label's own colour and font win over the style's. The default outline is
 * the plain body rectangle, which styles may replace.
 */
#include "Tonewarden/design/ButtonStyle.h"

#include "Tonewarden/design/Symbol.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace tw {

bool ButtonLabel::looksLike(const ButtonLabel& other) const
{
    // std::function has no equality, so two glyph painters count as equal when both are empty or
    // both hold a callable of the same type; two glyphs made by the same lambda expression
    // therefore match.
    return text == other.text && symbol == other.symbol && symbolSize == other.symbolSize
        && glyph.size == other.glyph.size && bool(glyph.paint) == bool(other.glyph.paint)
        && glyph.paint.target_type() == other.glyph.paint.target_type() && color == other.color
        && font == other.font && spacing == other.spacing && iconAfterText == other.iconAfterText;
}

ButtonLabel ButtonLabel::withText(QString text)
{
    ButtonLabel label;
    label.text = std::move(text);
    return label;
}

ButtonLabel ButtonLabel::withSymbol(QString symbol, qreal pointSize)
{
    ButtonLabel label;
    label.symbol = std::move(symbol);
    label.symbolSize = pointSize;
    return label;
}

QPainterPath ButtonStyle::outline(const QRectF& body) const
{
    QPainterPath path;
    path.addRect(body);
    return path;
}

QFont ButtonStyle::fontFor(const ButtonLabel& label) const
{
    return label.font ? *label.font : labelFont();
}

qreal ButtonStyle::iconSize(const ButtonLabel& label) const
{
    // A symbol size of 0 or less falls back to the pixel size of the label font, so a bare symbol
    // matches the text height.
    if (label.symbolSize > 0)
        return label.symbolSize;
    return fontFor(label).pixelSize();
}

QSizeF ButtonStyle::contentSize(const ButtonLabel& label) const
{
    QFontMetricsF metrics(fontFor(label));
    qreal width = 0;
    qreal height = 0;
    if (!label.text.isEmpty()) {
        width = metrics.horizontalAdvance(label.text);
        height = metrics.height();
    }
    if (label.hasIcon()) {
        // A painted glyph brings its own size, while a symbol is a square of the icon size.
        // Spacing is added only when there is text too: 40 px of text beside a 16 px symbol with
        // spacing 4 gives a width of 60.
        QSizeF icon = label.glyph.paint ? label.glyph.size : QSizeF(iconSize(label), iconSize(label));
        width += icon.width() + (label.text.isEmpty() ? 0 : label.spacing);
        height = std::max(height, icon.height());
    }
    return QSizeF(width, height);
}

void ButtonStyle::paintContent(QPainter& painter, const QRectF& area, const ButtonLabel& label) const
{
    QSizeF content = contentSize(label);
    QRectF box(QPointF(0, 0), content);
    box.moveCenter(area.center());
    QColor color = label.color ? *label.color : labelColor();
    QFont font = fontFor(label);

    qreal textWidth = label.text.isEmpty() ? 0 : QFontMetricsF(font).horizontalAdvance(label.text);
    qreal iconWidth = 0;
    if (label.hasIcon())
        iconWidth = label.glyph.paint ? label.glyph.size.width() : iconSize(label);
    // The icon and the text sit at opposite ends of the centred box, so the spacing falls between
    // them without being added here; iconAfterText swaps the ends.
    qreal iconX = label.iconAfterText ? box.right() - iconWidth : box.left();
    qreal textX = label.iconAfterText ? box.left() : box.right() - textWidth;

    // Saving and restoring keeps the antialiasing hint, font and pen from carrying over to the
    // caller's later drawing.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A glyph painter takes precedence over a symbol name, matching the width choice made above.
    if (label.glyph.paint) {
        QRectF glyph(iconX, box.center().y() - label.glyph.size.height() / 2, iconWidth, label.glyph.size.height());
        label.glyph.paint(painter, glyph, color);
    } else if (!label.symbol.isEmpty()) {
        Symbol::paintCentered(painter, QPointF(iconX + iconWidth / 2, box.center().y()), iconWidth, label.symbol, color);
    }
    if (!label.text.isEmpty()) {
        painter.setFont(font);
        painter.setPen(color);
        // The text rectangle is one pixel wider than the measured advance, which leaves slack for
        // a fractional width.
        painter.drawText(QRectF(textX, box.top(), textWidth + 1, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
            label.text);
    }
    painter.restore();
}

} // namespace tw
