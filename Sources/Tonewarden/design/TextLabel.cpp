#include "Tonewarden/design/TextLabel.h"

#include "Tonewarden/design/ToolTipText.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>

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
    if (!color.isValid())
        return;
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

void TextLabel::setSetsOwnToolTip(bool own)
{
    ownToolTip_ = own;
    refit();
}

void TextLabel::setMinimumScale(qreal scale)
{
    if (minimumScale_ >= 1)
        font_ = font();
    minimumScale_ = std::clamp(scale, 0.5, 1.0);
    refit();
}

QSize TextLabel::sizeHint() const
{
    if (elideMode_ == Qt::ElideNone)
        return QLabel::sizeHint();
    QFontMetrics metrics(baseFont());
    int margins = contentsMargins().left() + contentsMargins().right() + 2 * margin();
    int height = std::max(QLabel::sizeHint().height(), metrics.height() + contentsMargins().top()
            + contentsMargins().bottom() + 2 * margin());
    return QSize(metrics.horizontalAdvance(fullText_) + margins + 1, height);
}

QSize TextLabel::minimumSizeHint() const
{
    if (elideMode_ == Qt::ElideNone)
        return QLabel::minimumSizeHint();
    QSize hint = sizeHint();
    return QSize(std::min(hint.width(), QFontMetrics(baseFont()).horizontalAdvance(QStringLiteral("…")) * 2), hint.height());
}

// The whole text of a cut label is shown on demand rather than set as the label's tooltip: Qt
// would also read a tooltip to assistive technology as the label's description, and the name
// already says it. Otherwise the label's own tooltip, if any, or the enclosing widget's shows.
bool TextLabel::event(QEvent* event)
{
    if (cut_ && ownToolTip_ && ToolTipText::answer(*this, event, fullText_))
        return true;
    return QLabel::event(event);
}

void TextLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    refit();
}

QFont TextLabel::baseFont() const
{
    return minimumScale_ < 1 ? font_ : font();
}

// The font the text is shown in: the label's, or the largest smaller size down to the
// minimum scale that fits the whole text.
QFont TextLabel::fittedFont() const
{
    if (minimumScale_ >= 1 || width() <= 0 || QFontMetrics(font_).horizontalAdvance(fullText_) <= width())
        return baseFont();
    QFont smaller = font_;
    int full = font_.pixelSize();
    if (full <= 0)
        return font_;
    int least = int(std::ceil(full * minimumScale_));
    for (int size = full - 1; size >= least; --size) {
        smaller.setPixelSize(size);
        if (QFontMetrics(smaller).horizontalAdvance(fullText_) <= width())
            return smaller;
    }
    smaller.setPixelSize(least);
    return smaller;
}

void TextLabel::refit()
{
    // A plain label shows what it was given, also through QLabel::setText.
    if (elideMode_ == Qt::ElideNone)
        return;
    QFont shownFont = fittedFont();
    if (shownFont != font())
        setFont(shownFont);
    QString shown = fullText_;
    QFontMetrics metrics(shownFont);
    if (width() > 0 && metrics.horizontalAdvance(fullText_) > width())
        shown = metrics.elidedText(fullText_, elideMode_, width());
    if (shown != QLabel::text())
        QLabel::setText(shown);

    bool cut = shown != fullText_;
    // Read whole; a whole text is read from what the label shows. A name the owner set stays.
    const bool ownName = accessibleName().isEmpty() || accessibleName() == ownName_;
    if (cut && ownName) {
        if (accessibleName() != fullText_)
            setAccessibleName(fullText_);
        ownName_ = fullText_;
    } else if (!cut && ownName && !ownName_.isEmpty()) {
        setAccessibleName(QString());
        ownName_.clear();
    }
    if (cut != cut_) {
        cut_ = cut;
        emit cutChanged(cut);
    }
}

} // namespace tw
