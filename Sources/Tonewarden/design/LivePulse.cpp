#include "Tonewarden/design/LivePulse.h"

#include "Tonewarden/design/AnimationClock.h"
#include "Tonewarden/design/Blur.h"
#include "Tonewarden/design/DesignSystem.h"

#include <QPainter>

#include <cmath>

namespace tw {

namespace {

constexpr qreal haloBlur = 2.5;
constexpr int framesPerSecond = 30;

} // namespace

LivePulse::LivePulse(qreal size, QColor color, QWidget* parent)
    : QWidget(parent)
    , size_(size)
    , color_(std::move(color))
    , clock_(new ClockSubscription(this, framesPerSecond))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    int extent = int(std::ceil(layoutExtent(size_))) + 2 * margin(size_);
    setFixedSize(extent, extent);
    clock_->setWanted(true);
}

void LivePulse::setColor(const QColor& color)
{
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
    QRectF haloRect(0, 0, halo, halo);
    haloRect.moveCenter(center);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    Blur::drawBlurred(painter, haloRect, haloBlur, [&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(Color::at(color, 0.4));
        p.drawEllipse(haloRect);
    });
    QRectF dot(0, 0, size, size);
    dot.moveCenter(center);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(dot);
    painter.restore();
}

QSize LivePulse::sizeHint() const
{
    return size();
}

void LivePulse::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()).center(), size_, color_, AnimationClock::shared().now());
}

} // namespace tw
