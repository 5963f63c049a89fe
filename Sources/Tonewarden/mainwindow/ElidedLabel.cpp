/*
 * Keeps the full text and shows an elided copy, recomputed when the text is set or the label is
 * resized.
 */
#include "Tonewarden/mainwindow/ElidedLabel.h"

#include <QFontMetrics>

namespace tw {

ElidedLabel::ElidedLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setFullText(const QString& text)
{
    // Returns early only if the text is unchanged and something is shown for it; a non-empty text
    // whose shown copy is empty is elided again.
    if (text == full_ && (text.isEmpty() || !this->text().isEmpty()))
        return;
    full_ = text;
    elide();
    updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const
{
    return { 0, QFontMetrics(font()).height() };
}

QSize ElidedLabel::sizeHint() const
{
    QFontMetrics metrics(font());
    // A little slack: the advance is rounded, and a text exactly as wide as the label elides.
    return { metrics.horizontalAdvance(full_) + 2, metrics.height() };
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide()
{
    // Before the first layout the width is 0, so the text is elided to the size hint, which keeps
    // it whole.
    QString shown = QFontMetrics(font()).elidedText(full_, Qt::ElideRight, width() > 0 ? width() : sizeHint().width());
    if (shown != text())
        setText(shown);
}

} // namespace tw
