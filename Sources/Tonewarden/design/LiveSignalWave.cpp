#include "Tonewarden/design/LiveSignalWave.h"

#include "Tonewarden/design/AnimationClock.h"
#include "Tonewarden/design/DesignSystem.h"

#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tw {

namespace {

constexpr int framesPerSecond = 60;
// Far wider than any screen; keeps a bogus width from allocating without bound.
constexpr int maximumSegments = 100000;

// The two blurred strokes under the core line, outer first: blur radius, opacity of the
// colour and width beyond the core line's.
struct Glow {
    qreal blur;
    qreal opacity;
    qreal extraWidth;
};
constexpr Glow outerGlow { 6, 0.55, 5 };
constexpr Glow innerGlow { 2, 0.6, 2 };
constexpr int profileSamplesPerPixel = 8;
// Enough strips that the thin ends of the wave do not repaint the full height.
constexpr int coverageStrips = 16;

// How far the outer glow reaches from the wave's centre line: half its stroke and three
// standard deviations of its blur (a blur radius spreads like a Gaussian of half its size).
qreal glowReach(qreal lineWidth)
{
    return (lineWidth + outerGlow.extraWidth) / 2 + 3 * outerGlow.blur / 2;
}

// A stroke of width `width` blurred like a Gaussian of deviation `sigma`, at distance `d`
// from its centre line: the share of the Gaussian that falls on the stroke.
double blurredBand(double d, double width, double sigma)
{
    const double spread = sigma * std::numbers::sqrt2;
    return 0.5 * (std::erf((d + width / 2) / spread) - std::erf((d - width / 2) / spread));
}

// The alpha of both glows together across the wave, sampled every 1/profileSamplesPerPixel
// device pixel out to the outer glow's reach; the inner glow lies over the outer one.
std::vector<float> crossSection(qreal lineWidth, qreal colorAlpha, qreal scale)
{
    const int samples = int(std::ceil(glowReach(lineWidth) * scale * profileSamplesPerPixel));
    std::vector<float> profile(std::size_t(std::max(samples, 0)));
    for (int i = 0; i < samples; ++i) {
        const double d = (i + 0.5) / profileSamplesPerPixel / scale;
        const double outer = colorAlpha * outerGlow.opacity
            * blurredBand(d, lineWidth + outerGlow.extraWidth, outerGlow.blur / 2);
        const double inner = colorAlpha * innerGlow.opacity
            * blurredBand(d, lineWidth + innerGlow.extraWidth, innerGlow.blur / 2);
        profile[std::size_t(i)] = float(inner + outer * (1 - inner));
    }
    return profile;
}

// The parts of the wave's formula that depend only on x = i / n.
struct WaveBasis {
    double x, envelope, sin3, cos3, sin7, cos7, sin13, cos13;
};

// Main thread only, like the widget; widths rarely change, so one table is kept.
const std::vector<WaveBasis>& waveBasis(int n)
{
    static std::vector<WaveBasis> table;
    if (table.size() != std::size_t(n) + 1) {
        table.resize(std::size_t(n) + 1);
        for (int i = 0; i <= n; ++i) {
            double x = double(i) / n;
            table[std::size_t(i)] = { x, std::sin(std::numbers::pi * x), std::sin(3 * x), std::cos(3 * x),
                std::sin(7 * x), std::cos(7 * x), std::sin(13 * x), std::cos(13 * x) };
        }
    }
    return table;
}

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
    clock_->setFrameHandler([this] { advance(); });
}

void LiveSignalWave::setLiveCount(int liveCount)
{
    if (liveCount == liveCount_)
        return;
    liveCount_ = liveCount;
    // A flat line does not move.
    clock_->setWanted(liveCount_ != 0);
    update();
}

void LiveSignalWave::setAverageGain(double averageGain)
{
    if (averageGain == averageGain_)
        return;
    averageGain_ = averageGain;
    update();
}

void LiveSignalWave::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    invalidateGlow();
    update();
}

void LiveSignalWave::setLineWidth(qreal lineWidth)
{
    if (lineWidth == lineWidth_)
        return;
    lineWidth_ = lineWidth;
    invalidateGlow();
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
    // s(x) = 0.1 sin(3.8 t + 13 x + 1.4) + 0.65 sin(1.5 t + 3 x) + 0.25 sin(2.4 t + 7 x + 0.7),
    // each term split as sin(a + b) = sin a cos b + cos a sin b: the time parts once a frame
    // (t is about 10^9 seconds, whose sines are slow to reduce), the x parts once a width.
    const double fast = 3.8 * t + 1.4, middle = 1.5 * t, slow = 2.4 * t + 0.7;
    const double sinFast = std::sin(fast), cosFast = std::cos(fast);
    const double sinMiddle = std::sin(middle), cosMiddle = std::cos(middle);
    const double sinSlow = std::sin(slow), cosSlow = std::cos(slow);
    const std::vector<WaveBasis>& basis = waveBasis(n);
    QPolygonF result;
    result.reserve(n + 1);
    for (int i = 0; i <= n; ++i) {
        const WaveBasis& b = basis[std::size_t(i)];
        double s = 0.1 * (sinFast * b.cos13 + cosFast * b.sin13) + 0.65 * (sinMiddle * b.cos3 + cosMiddle * b.sin3)
            + 0.25 * (sinSlow * b.cos7 + cosSlow * b.sin7);
        result << QPointF(b.x * w, h / 2 + 0.6 * h * b.envelope * amplitude * s);
    }
    return result;
}

QRegion LiveSignalWave::coverage(const QPolygonF& wave, const QSize& size, qreal lineWidth)
{
    const int n = int(wave.size()) - 1;
    const qreal w = size.width();
    if (n < 1 || w <= 0)
        return {};
    // Anything nearer to the wave than the outer glow's reach may change; one more pixel
    // takes in the antialiased edge.
    const qreal reach = glowReach(lineWidth) + 1;
    QRegion region;
    for (int strip = 0; strip < coverageStrips; ++strip) {
        qreal left = w * strip / coverageStrips;
        qreal right = w * (strip + 1) / coverageStrips;
        int first = std::clamp(int(std::floor((left - reach) / w * n)), 0, n);
        int last = std::clamp(int(std::ceil((right + reach) / w * n)), 0, n);
        qreal top = wave[first].y();
        qreal bottom = top;
        for (int i = first; i <= last; ++i) {
            top = std::min(top, wave[i].y());
            bottom = std::max(bottom, wave[i].y());
        }
        QRectF band(QPointF(left, top - reach), QPointF(right, bottom + reach));
        region += band.toAlignedRect().intersected(QRect(QPoint(0, 0), size));
    }
    return region;
}

QSize LiveSignalWave::sizeHint() const
{
    return QSize(280, 120);
}

void LiveSignalWave::advance()
{
    frameTime_ = AnimationClock::shared().now();
    QRegion next = coverage(currentWave(), size(), lineWidth_);
    update(next.united(shownCoverage_));
    shownCoverage_ = next;
}

QPolygonF LiveSignalWave::currentWave() const
{
    return points(size(), liveCount_, averageGain_, frameTime_);
}

void LiveSignalWave::invalidateGlow()
{
    glowProfile_.clear();
}

void LiveSignalWave::paintGlow(QPainter& painter, const QPolygonF& wave, const QRect& dirty)
{
    const qreal scale = devicePixelRatioF();
    if (glowProfile_.empty() || glowScale_ != scale) {
        glowProfile_ = crossSection(lineWidth_, color_.alphaF(), scale);
        glowScale_ = scale;
    }
    QSize pixels(int(std::ceil(width() * scale)), int(std::ceil(height() * scale)));
    if (glowLayer_.size() != pixels) {
        glowLayer_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        glowLayer_.setDevicePixelRatio(scale);
    }
    QRect area = QRect(int(std::floor(dirty.left() * scale)), int(std::floor(dirty.top() * scale)),
        int(std::ceil(dirty.width() * scale)), int(std::ceil(dirty.height() * scale)))
                     .intersected(glowLayer_.rect());
    if (area.isEmpty())
        return;
    for (int y = area.top(); y <= area.bottom(); ++y)
        std::fill_n(reinterpret_cast<QRgb*>(glowLayer_.scanLine(y)) + area.left(), area.width(), 0u);

    const int n = int(wave.size()) - 1;
    const qreal w = width();
    const qreal endSpread = outerGlow.blur / 2 * std::numbers::sqrt2;
    const double step = 1.0 / profileSamplesPerPixel;
    const qreal reach = double(glowProfile_.size()) * step;
    const float red = float(color_.redF()), green = float(color_.greenF()), blue = float(color_.blueF());
    QRgb* const bits = reinterpret_cast<QRgb*>(glowLayer_.bits());
    const qsizetype stride = glowLayer_.bytesPerLine() / qsizetype(sizeof(QRgb));
    for (int x = area.left(); x <= area.right(); ++x) {
        const qreal at = (x + 0.5) / scale;
        const qreal position = std::clamp(at / w * n, 0.0, double(n));
        const int i = std::min(int(position), n - 1);
        const qreal t = position - i;
        const qreal slope = (wave[i + 1].y() - wave[i].y()) / (wave[i + 1].x() - wave[i].x());
        const qreal centre = (wave[i].y() * (1 - t) + wave[i + 1].y() * t) * scale;
        // Distance to the line across it, not straight down, where the wave runs steeply.
        const qreal across = 1 / std::sqrt(1 + slope * slope);
        // The strokes end square at both sides; their blur fades out over the ends.
        const float ends = float(0.5 * (1 + std::erf(std::min(at, w - at) / endSpread)));
        const int top = std::max(area.top(), int(std::floor(centre - reach / across)));
        const int bottom = std::min(area.bottom(), int(std::ceil(centre + reach / across)));
        for (int y = top; y <= bottom; ++y) {
            const std::size_t index = std::size_t(std::abs(y + 0.5 - centre) * across * profileSamplesPerPixel);
            if (index >= glowProfile_.size())
                continue;
            const float alpha = glowProfile_[index] * ends;
            bits[y * stride + x] = qRgba(int(red * alpha * 255 + 0.5f), int(green * alpha * 255 + 0.5f),
                int(blue * alpha * 255 + 0.5f), int(alpha * 255 + 0.5f));
        }
    }
    painter.drawImage(QRectF(area.left() / scale, area.top() / scale, area.width() / scale, area.height() / scale),
        glowLayer_, QRectF(area));
}

void LiveSignalWave::paintEvent(QPaintEvent* event)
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
    // Off the clock (not shown yet, or drawn into an image) the wave stands at the clock's time.
    if (!clock_->isActive())
        frameTime_ = AnimationClock::shared().now();
    QPolygonF wave = currentWave();
    if (wave.isEmpty())
        return;
    // What a full repaint (shown, resized, new values) drew must be wiped by the next frame.
    shownCoverage_ += coverage(wave, size(), lineWidth_);
    paintGlow(painter, wave, event->rect());
    painter.setPen(wavePen(color_, lineWidth_, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(wave);
}

} // namespace tw
