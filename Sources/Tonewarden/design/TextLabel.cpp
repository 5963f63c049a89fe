#include "Tonewarden/design/TextLabel.h"

#include <QFontMetrics>

namespace tw {

TextLabel::TextLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setFont(font);
    setColor(color);
    setFullText(text);
}

void TextLabel::setFullText(const QString& text)
{
    if (text == fullText_ && (text.isEmpty() || !QLabel::text().isEmpty()))
        return;
    fullText_ = text;
    refit();
    updateGeometry();
}

void TextLabel::setColor(const QColor& color)
{
    QPalette palette = this->palette();
    if (palette.color(QPalette::WindowText) == color)
        return;
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    setPalette(palette);
}

void TextLabel::setElideMode(Qt::TextElideMode mode)
{
    elideMode_ = mode;
    refit();
}

QSize TextLabel::sizeHint() const
{
    QSize hint = QLabel::sizeHint();
    int margins = contentsMargins().left() + contentsMargins().right() + 2 * margin();
    return QSize(fontMetrics().horizontalAdvance(fullText_) + margins + 1, hint.height());
}

QSize TextLabel::minimumSizeHint() const
{
    QSize hint = QLabel::minimumSizeHint();
    return QSize(std::min(hint.width(), fontMetrics().horizontalAdvance(QStringLiteral("…")) * 2), hint.height());
}

void TextLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    refit();
}

void TextLabel::refit()
{
    QString shown = fullText_;
    if (width() > 0 && fontMetrics().horizontalAdvance(fullText_) > width())
        shown = fontMetrics().elidedText(fullText_, elideMode_, width());
    if (shown != QLabel::text())
        QLabel::setText(shown);
}

} // namespace tw
