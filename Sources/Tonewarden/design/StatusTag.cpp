/*
 * Draws a capsule tag with optional dot or live pulse and text. Every setter funnels into
 * changed(), which drops the FrameUnderlay's cached copy, subscribes to the clock only while a
 * pulse shows, and asks for new geometry and a repaint. Each clock frame repaints only the pulse's
 * square, clipped to the strip left of the text. paintEvent asks the underlay which kind of paint
 * this is, and draws just the pulse, the still tag without it, or the whole tag.
 */
#include "Tonewarden/design/StatusTag.h"

#include "Tonewarden/design/AnimationClock.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/LivePulse.h"
#include "Tonewarden/design/Shapes.h"

#include <QFontMetricsF>
#include <QHashFunctions>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace tw {

namespace {

// These are the layout metrics in points. sizeHint and paintEvent must use the same ones, or the
// text will not fit the hinted size.
constexpr qreal insetX = 8;
constexpr qreal insetY = 3;
constexpr qreal itemSpacing = 5;
constexpr qreal dotSize = 6;
constexpr qreal pulseFrame = 8;
constexpr int pulseFramesPerSecond = 30;

// The square a pulse centred on `center` can colour, halo included.
QRect pulseArea(const QPointF& center)
{
    // The reach adds half the pulse's layout extent, its halo margin and one spare point.
    // toAlignedRect rounds it outward to whole pixels.
    const qreal reach = LivePulse::layoutExtent(dotSize) / 2 + LivePulse::margin(dotSize) + 1;
    return QRectF(center - QPointF(reach, reach), center + QPointF(reach, reach)).toAlignedRect();
}

QPointF pulseCenter(const QRectF& bounds)
{
    // The centre is fixed horizontally at insetX + 4 = 12, halfway across the pulse frame, and
    // centred vertically.
    return QPointF(insetX + pulseFrame / 2, bounds.center().y());
}

// Where the text starts beside a pulse; a pulse's frame stops there, so the text is never laid
// out for it (the halo's faint tail under the first letter stays still).
constexpr qreal textLeftOfPulse = insetX + pulseFrame + itemSpacing;

} // namespace

StatusTag::StatusTag(const QString& text, const QColor& accent, bool showsDot, bool pulses, QWidget* parent)
    : QWidget(parent)
    , text_(text)
    , accent_(accent)
    , showsDot_(showsDot)
    , pulses_(pulses)
    , clock_(new ClockSubscription(this, pulseFramesPerSecond))
    , underlay_(this)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A frame moves only the pulse; the capsule and the text beside it stay.
    clock_->setFrameHandler([this] {
        // This strip ends where the text starts (21), so a frame never repaints any of the text.
        QRect marker(0, 0, int(textLeftOfPulse), height());
        underlay_.repaintFrame(pulseArea(pulseCenter(rect())).intersected(marker));
    });
    // This applies the initial state, including whether the clock is wanted.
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
    // Any change to text, accent or marker makes the cached drawing stale.
    underlay_.invalidate();
    clock_->setWanted(showsPulse());
    setAccessibleName(text_);
    // The size depends on the text and the marker, so layouts must ask again.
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
    // For example, text 40 wide and 14 high with a pulse gives 40 + 8 + 5 = 53 by max(14, 8) = 14,
    // padded to 69 x 20.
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

void StatusTag::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const FrameUnderlay::Paint kind
        = underlay_.begin(painter, *event, qHashMulti(0, text_, accent_.rgba(), showsDot_, pulses_, width(), height()));
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF bounds = rect();
    if (kind == FrameUnderlay::Paint::frame) {
        // A frame paint draws only the pulse and leaves everything else to the underlay.
        LivePulse::paint(painter, pulseCenter(bounds), dotSize, accent_, AnimationClock::shared().now());
        return;
    }
    // The half-pixel inset centres the 1-point outline on pixel rows, so it is not smeared over
    // two.
    QPainterPath capsule = Shapes::capsule(bounds.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setPen(QPen(outlineColor(), 1));
    painter.setBrush(fillColor());
    painter.drawPath(capsule);

    qreal x = insetX;
    const qreal centerY = bounds.center().y();
    if (showsPulse()) {
        // A still paint leaves the pulse out, so the copy kept under later frames shows none.
        if (kind != FrameUnderlay::Paint::still)
            LivePulse::paint(painter, pulseCenter(bounds), dotSize, accent_, AnimationClock::shared().now());
        x = textLeftOfPulse;
    } else if (showsMarker()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent_);
        painter.drawEllipse(QRectF(x, centerY - dotSize / 2, dotSize, dotSize));
        x += dotSize + itemSpacing;
    }
    // Laying the text out is the costly part; a repaint that does not reach it leaves it out.
    QRectF textArea(x, 0, bounds.width() - x, bounds.height());
    // For example, a repaint limited to the marker strip skips the text.
    if (!event->region().intersects(textArea.toAlignedRect()))
        return;
    painter.setFont(Font::captionStrong());
    painter.setPen(textColor());
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter, text_);
}

} // namespace tw
