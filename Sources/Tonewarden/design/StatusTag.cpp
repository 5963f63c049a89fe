#include "Tonewarden/design/StatusTag.h"

#include "Tonewarden/design/AnimationClock.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/LivePulse.h"
#include "Tonewarden/design/Shapes.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tw {

namespace {

constexpr qreal insetX = 8;
constexpr qreal insetY = 3;
constexpr qreal itemSpacing = 5;
constexpr qreal dotSize = 6;
constexpr qreal pulseFrame = 8;
constexpr int pulseFramesPerSecond = 30;

} // namespace

StatusTag::StatusTag(const QString& text, const QColor& accent, bool showsDot, bool pulses, QWidget* parent)
    : QWidget(parent)
    , text_(text)
    , accent_(accent)
    , showsDot_(showsDot)
    , pulses_(pulses)
    , clock_(new ClockSubscription(this, pulseFramesPerSecond))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    changed();
}

void StatusTag::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    changed();
}

void StatusTag::setAccent(const QColor& accent)
{
    if (accent == accent_)
        return;
    accent_ = accent;
    changed();
}

void StatusTag::setMarker(bool showsDot, bool pulses)
{
    if (showsDot == showsDot_ && pulses == pulses_)
        return;
    showsDot_ = showsDot;
    pulses_ = pulses;
    changed();
}

void StatusTag::changed()
{
    clock_->setWanted(showsPulse());
    setAccessibleName(text_);
    updateGeometry();
    update();
}

bool StatusTag::isNeutralAccent(const QColor& accent)
{
    return accent == Color::textTertiary() || accent == Color::textSecondary();
}

QColor StatusTag::textColor() const
{
    return isNeutral() ? Color::textSecondary() : accent_;
}

QColor StatusTag::fillColor() const
{
    return isNeutral() ? Color::white(0.05) : Color::at(accent_, 0.14);
}

QColor StatusTag::outlineColor() const
{
    return isNeutral() ? Color::cardStroke() : Color::at(accent_, 0.3);
}

QSize StatusTag::sizeHint() const
{
    QFontMetricsF metrics(Font::captionStrong());
    qreal width = metrics.horizontalAdvance(text_);
    qreal height = metrics.height();
    if (showsMarker()) {
        qreal marker = showsPulse() ? pulseFrame : dotSize;
        width += marker + itemSpacing;
        height = std::max(height, marker);
    }
    return QSize(int(std::ceil(width + 2 * insetX)), int(std::ceil(height + 2 * insetY)));
}

void StatusTag::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF bounds = rect();
    QPainterPath capsule = Shapes::capsule(bounds.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setPen(QPen(outlineColor(), 1));
    painter.setBrush(fillColor());
    painter.drawPath(capsule);

    qreal x = insetX;
    const qreal centerY = bounds.center().y();
    if (showsPulse()) {
        LivePulse::paint(painter, QPointF(x + pulseFrame / 2, centerY), dotSize, accent_, AnimationClock::shared().now());
        x += pulseFrame + itemSpacing;
    } else if (showsMarker()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent_);
        painter.drawEllipse(QRectF(x, centerY - dotSize / 2, dotSize, dotSize));
        x += dotSize + itemSpacing;
    }
    painter.setFont(Font::captionStrong());
    painter.setPen(textColor());
    painter.drawText(QRectF(x, 0, bounds.width() - x, bounds.height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

} // namespace tw
