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

// The core line's coverage across the wave, sampled like the glow: a pixel whose centre lies
// within half a pixel of the stroke's edge is covered in proportion.
std::vector<float> coreSection(qreal lineWidth, qreal scale, std::size_t samples)
{
    std::vector<float> profile(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        const double d = (double(i) + 0.5) / profileSamplesPerPixel;
        profile[i] = float(std::clamp(lineWidth * scale / 2 + 0.5 - d, 0.0, 1.0));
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

// The alpha, 0...255, of the core line (`core`, its colour's alpha included) over both glows
// at one distance from the centre line; `ends` fades the glows over the wave's square ends.
int combinedAlpha(float core, float glow, float ends)
{
    const float alpha = core + glow * ends * (1 - core);
    return std::clamp(int(alpha * 255 + 0.5f), 0, 255);
}

// Each channel of a premultiplied pixel times a / 255, rounded, two channels at a time.
QRgb scaled(QRgb pixel, uint a)
{
    uint redBlue = (pixel & 0xff00ff) * a;
    redBlue = ((redBlue + ((redBlue >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    uint alphaGreen = ((pixel >> 8) & 0xff00ff) * a;
    alphaGreen = (alphaGreen + ((alphaGreen >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return alphaGreen | redBlue;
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
    , underlay_(this)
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
    if (liveCount_ == 0)
        underlay_.drop();
    update();
}

void LiveSignalWave::setAverageGain(double averageGain)
{
    if (averageGain == averageGain_)
        return;
    averageGain_ = averageGain;
    repaintWhole();
}

void LiveSignalWave::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    invalidateGlow();
    repaintWhole();
}

void LiveSignalWave::setLineWidth(qreal lineWidth)
{
    if (lineWidth == lineWidth_)
        return;
    lineWidth_ = lineWidth;
    invalidateGlow();
    repaintWhole();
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

QRect LiveSignalWave::band(const QPolygonF& wave, const QSize& size, qreal lineWidth)
{
    if (wave.size() < 2 || size.isEmpty())
        return {};
    qreal top = wave.first().y();
    qreal bottom = top;
    for (const QPointF& point : wave) {
        top = std::min(top, point.y());
        bottom = std::max(bottom, point.y());
    }
    const qreal reach = glowReach(lineWidth) + 1;
    return QRectF(QPointF(0, top - reach), QPointF(size.width(), bottom + reach))
        .toAlignedRect()
        .intersected(QRect(QPoint(0, 0), size));
}

QSize LiveSignalWave::sizeHint() const
{
    return QSize(280, 120);
}

void LiveSignalWave::advance()
{
    frameTime_ = AnimationClock::shared().now();
    // One rectangle: a painter clipped to a single rectangle copies images straight, where a
    // region of strips sends every fill through spans split across Qt's thread pool.
    QRect next = band(currentWave(), size(), lineWidth_);
    underlay_.repaintFrame(next.united(shownBand_));
    shownBand_ = next;
}

void LiveSignalWave::repaintWhole()
{
    // A moving wave covers nothing still: a new value is drawn like a frame, over the copy.
    if (clock_->isActive())
        underlay_.repaintFrame(rect());
    else
        update();
}

void LiveSignalWave::underlayChanged()
{
    underlay_.invalidate();
}

void LiveSignalWave::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        underlayChanged();
    QWidget::changeEvent(event);
}

QPolygonF LiveSignalWave::currentWave() const
{
    return points(size(), liveCount_, averageGain_, frameTime_);
}

void LiveSignalWave::invalidateGlow()
{
    glowProfile_.clear();
}

void LiveSignalWave::paintGlow(QPainter& painter, const QPolygonF& wave, const QRect& dirty, bool overCopy)
{
    const qreal scale = devicePixelRatioF();
    if (glowProfile_.empty() || glowScale_ != scale) {
        glowProfile_ = crossSection(lineWidth_, color_.alphaF(), scale);
        coreProfile_ = coreSection(lineWidth_, scale, glowProfile_.size());
        // Away from the ends every column lays the same alphas by distance: worked out once.
        alphaProfile_.resize(glowProfile_.size());
        for (std::size_t i = 0; i < glowProfile_.size(); ++i)
            alphaProfile_[i] = std::uint8_t(combinedAlpha(coreProfile_[i] * float(color_.alphaF()), glowProfile_[i], 1));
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
    // The layer starts as what lies under the wave where that is known, else transparent.
    const QImage& underlay = underlay_.image();
    const bool opaque = overCopy && underlay.size() == glowLayer_.size();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(glowLayer_.scanLine(y)) + area.left();
        if (opaque)
            std::copy_n(reinterpret_cast<const QRgb*>(underlay.constScanLine(y)) + area.left(), area.width(), row);
        else
            std::fill_n(row, area.width(), 0u);
    }

    const int n = int(wave.size()) - 1;
    const qreal w = width();
    const qreal endSpread = outerGlow.blur / 2 * std::numbers::sqrt2;
    const double step = 1.0 / profileSamplesPerPixel;
    const qreal reach = double(glowProfile_.size()) * step;
    const float colorAlpha = float(color_.alphaF());
    // The colour premultiplied at each of the 256 alphas.
    QRgb tint[256];
    for (int a = 0; a < 256; ++a)
        tint[a] = qPremultiply(qRgba(color_.red(), color_.green(), color_.blue(), a));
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
        // The strokes end square at both sides; their blur fades out over the ends (and is
        // whole a few deviations in).
        const qreal fromEnd = std::min(at, w - at) / endSpread;
        const float ends = fromEnd > 4 ? 1.0f : float(0.5 * (1 + std::erf(fromEnd)));
        const int top = std::max(area.top(), int(std::floor(centre - reach / across)));
        const int bottom = std::min(area.bottom(), int(std::ceil(centre + reach / across)));
        for (int y = top; y <= bottom; ++y) {
            const std::size_t index = std::size_t(std::abs(y + 0.5 - centre) * across * profileSamplesPerPixel);
            if (index >= glowProfile_.size())
                continue;
            const int a = ends == 1 ? alphaProfile_[index]
                                    : combinedAlpha(coreProfile_[index] * colorAlpha, glowProfile_[index], ends);
            if (a == 0)
                continue;
            // Source over what is there, premultiplied.
            QRgb& pixel = bits[y * stride + x];
            pixel = tint[a] + scaled(pixel, uint(255 - a));
        }
    }
    if (opaque)
        painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRectF(area.left() / scale, area.top() / scale, area.width() / scale, area.height() / scale),
        glowLayer_, QRectF(area));
}

void LiveSignalWave::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // A frame blends the wave into its copy of what lies under it itself.
    const FrameUnderlay::Paint kind = underlay_.begin(painter, *event, 0, false);
    if (kind == FrameUnderlay::Paint::still)
        return;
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
    shownBand_ = shownBand_.united(band(wave, size(), lineWidth_));
    // The core line is laid with the glow, so the frame is one image.
    paintGlow(painter, wave, event->rect(), kind == FrameUnderlay::Paint::frame);
}

} // namespace tw
