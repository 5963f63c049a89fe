#include "Tonewarden/design/LivePulse.h"

#include "Tonewarden/design/AnimationClock.h"
#include "Tonewarden/design/DesignSystem.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tw {

namespace {

constexpr qreal haloBlur = 2.5;
// A blur radius spreads like a Gaussian of half its size.
constexpr qreal haloSigma = haloBlur / 2;
constexpr int framesPerSecond = 30;
constexpr int haloStops = 12;

// The halo is a disc blurred by haloBlur. Painted as a radial gradient with the blurred
// disc's edge profile (the share of a Gaussian inside the disc's radius), it costs no image
// and no blur per frame.
QRadialGradient haloGradient(const QPointF& center, qreal radius, const QColor& color)
{
    const qreal reach = radius + 3 * haloSigma;
    QRadialGradient gradient(center, reach);
    const qreal inner = std::max(0.0, radius - 3 * haloSigma);
    gradient.setColorAt(0, color);
    for (int stop = 0; stop <= haloStops; ++stop) {
        qreal distance = inner + (reach - inner) * stop / haloStops;
        qreal share = 0.5 * std::erfc((distance - radius) / (haloSigma * std::numbers::sqrt2));
        gradient.setColorAt(distance / reach, Color::at(color, share));
    }
    return gradient;
}

} // namespace

LivePulse::LivePulse(qreal size, QColor color, QWidget* parent)
    : QWidget(parent)
    , size_(size)
    , color_(std::move(color))
    , clock_(new ClockSubscription(this, framesPerSecond))
    , underlay_(this, framesPerSecond)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    clock_->setFrameHandler([this] { underlay_.repaintFrame(rect()); });
    int extent = int(std::ceil(layoutExtent(size_))) + 2 * margin(size_);
    setFixedSize(extent, extent);
    clock_->setWanted(true);
}

void LivePulse::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    update();
}

int LivePulse::margin(qreal size)
{
    qreal growth = (haloDiameter(size, 1) - layoutExtent(size)) / 2;
    // The blur's tail beyond two of its standard deviations is too faint to see.
    return int(std::ceil(growth + haloBlur));
}

double LivePulse::phase(double time)
{
    return 0.5 + 0.5 * std::sin(4 * time);
}

qreal LivePulse::haloDiameter(qreal size, double phase)
{
    return layoutExtent(size) * (0.85 + 0.4 * phase);
}

void LivePulse::paint(QPainter& painter, const QPointF& center, qreal size, const QColor& color, double time)
{
    qreal halo = haloDiameter(size, phase(time));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(haloGradient(center, halo / 2, Color::at(color, 0.4)));
    qreal reach = halo / 2 + 3 * haloSigma;
    painter.drawEllipse(center, reach, reach);
    QRectF dot(0, 0, size, size);
    dot.moveCenter(center);
    painter.setBrush(color);
    painter.drawEllipse(dot);
    painter.restore();
}

QSize LivePulse::sizeHint() const
{
    return size();
}

void LivePulse::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (underlay_.begin(painter, *event) == FrameUnderlay::Paint::still)
        return;
    paint(painter, QRectF(rect()).center(), size_, color_, AnimationClock::shared().now());
}

} // namespace tw
