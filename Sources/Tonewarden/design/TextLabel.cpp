#include "Tonewarden/design/TextLabel.h"

#include "Tonewarden/design/ToolTipText.h"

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

TextLabel* TextLabel::plain(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new TextLabel(QString(), font, color, parent);
    label->setElideMode(Qt::ElideNone);
    label->setFullText(text);
    return label;
}

void TextLabel::setFullText(const QString& text)
{
    if (elideMode_ == Qt::ElideNone) {
        fullText_ = text;
        QLabel::setText(text);
        return;
    }
    if (text == fullText_ && (text.isEmpty() || !QLabel::text().isEmpty()))
        return;
    fullText_ = text;
    refit();
    updateGeometry();
}

void TextLabel::setColor(const QColor& color)
{
    setColor(*this, color);
}

void TextLabel::setColor(QLabel& label, const QColor& color)
{
    QPalette palette = label.palette();
    if (palette.color(QPalette::WindowText) == color && palette.color(QPalette::Text) == color)
        return;
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label.setPalette(palette);
}

void TextLabel::setElideMode(Qt::TextElideMode mode)
{
    if (mode == Qt::ElideNone && elideMode_ != Qt::ElideNone)
        QLabel::setText(fullText_);
    elideMode_ = mode;
    refit();
    updateGeometry();
}

QSize TextLabel::sizeHint() const
{
    if (elideMode_ == Qt::ElideNone)
        return QLabel::sizeHint();
    QSize hint = QLabel::sizeHint();
    int margins = contentsMargins().left() + contentsMargins().right() + 2 * margin();
    return QSize(fontMetrics().horizontalAdvance(fullText_) + margins + 1, hint.height());
}

QSize TextLabel::minimumSizeHint() const
{
    if (elideMode_ == Qt::ElideNone)
        return QLabel::minimumSizeHint();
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
    // A plain label shows what it was given, also through QLabel::setText.
    if (elideMode_ == Qt::ElideNone)
        return;
    QString shown = fullText_;
    if (width() > 0 && fontMetrics().horizontalAdvance(fullText_) > width())
        shown = fontMetrics().elidedText(fullText_, elideMode_, width());
    if (shown != QLabel::text())
        QLabel::setText(shown);
    QString tip = shown == fullText_ ? QString() : ToolTipText::plain(fullText_);
    if (tip != toolTip())
        setToolTip(tip);
}

} // namespace tw
