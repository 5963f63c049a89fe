#include "Tonewarden/onboarding/WrappingLabel.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace tw {

WrappingLabel::WrappingLabel(const QString& text, const QFont& font, const QColor& color,
    Qt::Alignment alignment, QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(font);
    setWordWrap(true);
    setAlignment(alignment | Qt::AlignTop);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, color);
    setPalette(palette);
    // Not fixed vertically: a fixed policy caps the height at the one-line hint, and the
    // height must follow the wrapped text instead.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrappingLabel::setTracking(qreal tracking)
{
    QFont tracked = font();
    tracked.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    setFont(tracked);
    updateGeometry();
}

int WrappingLabel::preferredWidth() const
{
    QFontMetrics metrics(font());
    int widest = 0;
    for (const QString& line : text().split('\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // One pixel of slack: the advance is rounded and a line that just fits must not wrap.
    return std::min(maximumWidth(), widest + 1);
}

int WrappingLabel::heightForWidth(int width) const
{
    // A layout may offer more than the label takes; it is laid out at most this wide.
    int used = std::max(1, std::min(width, preferredWidth()));
    QRect bounds = QFontMetrics(font()).boundingRect(QRect(0, 0, used, 100000),
        int(alignment()) | Qt::TextWordWrap, text());
    return bounds.height();
}

QSize WrappingLabel::sizeHint() const
{
    int width = preferredWidth();
    return QSize(width, heightForWidth(width));
}

QSize WrappingLabel::minimumSizeHint() const
{
    // Narrow enough for any window; the height then follows the width given.
    return QSize(std::min(preferredWidth(), 80), heightForWidth(preferredWidth()));
}

} // namespace tw
