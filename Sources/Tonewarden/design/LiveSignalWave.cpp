#include "Tonewarden/design/LiveSignalWave.h"

#include "Tonewarden/design/AnimationClock.h"
#include "Tonewarden/design/Blur.h"
#include "Tonewarden/design/DesignSystem.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace tw {

namespace {

constexpr int framesPerSecond = 60;
// Far wider than any screen; keeps a bogus width from allocating without bound.
constexpr int maximumSegments = 100000;

QPen wavePen(const QColor& color, qreal width, Qt::PenCapStyle cap, Qt::PenJoinStyle join)
{
    QPen pen(color, width, Qt::SolidLine, cap, join);
    pen.setMiterLimit(10);
    return pen;
}

} // namespace

LiveSignalWave::LiveSignalWave(QWidget* parent)
    : QWidget(parent)
    , color_(Color::brandSage())
    , clock_(new ClockSubscription(this, framesPerSecond))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LiveSignalWave::setLiveCount(int liveCount)
{
    liveCount_ = liveCount;
    // A flat line does not move.
    clock_->setWanted(liveCount_ != 0);
    update();
}

void LiveSignalWave::setAverageGain(double averageGain)
{
    averageGain_ = averageGain;
    update();
}

void LiveSignalWave::setColor(const QColor& color)
{
    color_ = color;
    update();
}

void LiveSignalWave::setLineWidth(qreal lineWidth)
{
    lineWidth_ = lineWidth;
    update();
}

int LiveSignalWave::segmentCount(qreal width)
{
    if (!std::isfinite(width) || width <= 0)
        return 0;
    double segments = std::floor(width / 1.4);
    if (segments > maximumSegments)
        return maximumSegments;
    return std::max(80, int(segments));
}

double LiveSignalWave::strength(int liveCount, double averageGain)
{
    double level = std::min(liveCount / 3.0, 1.0) * averageGain * 1.4;
    if (level >= 1)
        return 1;
    return std::max(level, 0.55);
}

QPolygonF LiveSignalWave::points(const QSizeF& size, int liveCount, double averageGain, double t)
{
    const int n = segmentCount(size.width());
    const double w = size.width();
    const double h = size.height();
    if (n == 0 || !std::isfinite(h) || h <= 0)
        return {};
    double breath = (std::sin(1.6 * t) * 0.5 + 0.5) * 0.7 + (std::sin(2.8 * t + 1.3) * 0.5 + 0.5) * 0.3;
    double amplitude = (breath * 0.45 + 0.55) * strength(liveCount, averageGain);
    QPolygonF result;
    result.reserve(n + 1);
    for (int i = 0; i <= n; ++i) {
        double x = double(i) / n;
        double s = 0.1 * std::sin(3.8 * t + 13 * x + 1.4) + 0.65 * std::sin(1.5 * t + 3 * x)
            + 0.25 * std::sin(2.4 * t + 7 * x + 0.7);
        result << QPointF(x * w, h / 2 + 0.6 * h * std::sin(std::numbers::pi * x) * amplitude * s);
    }
    return result;
}

QSize LiveSignalWave::sizeHint() const
{
    return QSize(280, 120);
}

void LiveSignalWave::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = width();
    const qreal h = height();
    if (liveCount_ == 0) {
        painter.setPen(wavePen(Color::at(Color::textTertiary(), 0.5), lineWidth_, Qt::RoundCap, Qt::MiterJoin));
        painter.drawLine(QPointF(0, h / 2), QPointF(w, h / 2));
        return;
    }
    QPolygonF wave = points(size(), liveCount_, averageGain_, AnimationClock::shared().now());
    if (wave.isEmpty())
        return;
    QPainterPath path;
    path.addPolygon(wave);
    QRectF bounds = path.boundingRect().adjusted(-lineWidth_ - 5, -lineWidth_ - 5, lineWidth_ + 5, lineWidth_ + 5);

    struct Glow {
        qreal blur;
        qreal opacity;
        qreal extraWidth;
    };
    for (Glow glow : { Glow { 6, 0.55, 5 }, Glow { 2, 0.6, 2 } }) {
        Blur::drawBlurred(painter, bounds, glow.blur, [&](QPainter& p) {
            p.setPen(wavePen(Color::at(color_, glow.opacity), lineWidth_ + glow.extraWidth, Qt::FlatCap, Qt::MiterJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
        });
    }
    painter.setPen(wavePen(color_, lineWidth_, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
}

} // namespace tw
