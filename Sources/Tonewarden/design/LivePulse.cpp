#include "Tonewarden/design/LivePulse.h"

#include "Tonewarden/design/AnimationClock.h"
#include "Tonewarden/design/DesignSystem.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <tuple>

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

namespace {

QColor haloColor(const QColor& color)
{
    return Color::at(color, 0.4);
}

void drawDot(QPainter& painter, const QPointF& center, qreal size, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QRectF dot(0, 0, size, size);
    dot.moveCenter(center);
    painter.setBrush(color);
    painter.drawEllipse(dot);
    painter.restore();
}

void drawPulse(QPainter& painter, const QPointF& center, qreal size, const QColor& color, qreal halo)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(haloGradient(center, halo / 2, haloColor(color)));
    qreal reach = halo / 2 + 3 * haloSigma;
    painter.drawEllipse(center, reach, reach);
    painter.restore();
    drawDot(painter, center, size, color);
}

// The halo's profile written pixel by pixel into a clear image: each sprite's halo has a
// radius of its own, and as gradients they would fill the painter's table of gradients.
void writeHalo(QImage& image, const QPointF& center, qreal radius, const QColor& color)
{
    const qreal scale = image.devicePixelRatio();
    const qreal sigma = haloSigma * scale;
    const qreal inside = radius * scale;
    const qreal reach = inside + 3 * sigma;
    const QPointF middle = center * scale;
    const QRgb premultiplied = qPremultiply(color.rgba());
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const qreal distance = std::hypot(x + 0.5 - middle.x(), y + 0.5 - middle.y());
            if (distance >= reach)
                continue;
            const qreal share = 0.5 * std::erfc((distance - inside) / (sigma * std::numbers::sqrt2));
            line[x] = qRgba(int(std::lround(qRed(premultiplied) * share)), int(std::lround(qGreen(premultiplied) * share)),
                int(std::lround(qBlue(premultiplied) * share)), int(std::lround(qAlpha(premultiplied) * share)));
        }
    }
}

// Drawn pulses, kept by what tells them apart on screen: the halo's diameter to 1/16 point and
// the centre's place within its pixel to 1/4, finer than a frame can show. A pulse breathes
// through a few dozen of them, so after the first breath a frame blends one small image.
// Main thread only, like every painter on a widget.
QImage pulseSprite(qreal size, const QColor& color, qreal halo, QPointF within, qreal scale)
{
    using Key = std::tuple<int, QRgb, int, int, int, int>;
    static std::map<Key, QImage> sprites;
    constexpr std::size_t mostSprites = 512;
    const Key key { int(std::lround(size * 16)), color.rgba(), int(std::lround(halo * 16)),
        int(std::lround(within.x() * 4)), int(std::lround(within.y() * 4)), int(std::lround(scale * 4)) };
    auto found = sprites.find(key);
    if (found != sprites.end())
        return found->second;
    if (sprites.size() >= mostSprites)
        sprites.clear();
    const int extent = int(std::ceil(halo / 2 + 3 * haloSigma)) + 1;
    QImage sprite(QSize(2 * extent + 1, 2 * extent + 1) * scale, QImage::Format_ARGB32_Premultiplied);
    sprite.setDevicePixelRatio(scale);
    sprite.fill(Qt::transparent);
    const QPointF center = QPointF(extent, extent) + within;
    writeHalo(sprite, center, halo / 2, haloColor(color));
    {
        QPainter painter(&sprite);
        drawDot(painter, center, size, color);
    }
    // An image painted on keeps its paint engine as long as it lives, several times the few
    // pixels of a sprite: the kept sprite is a copy without one.
    return sprites.emplace(key, sprite.copy()).first->second;
}

} // namespace

void LivePulse::paint(QPainter& painter, const QPointF& center, qreal size, const QColor& color, double time)
{
    const qreal halo = haloDiameter(size, phase(time));
    const qreal scale = painter.device() ? painter.device()->devicePixelRatio() : 1;
    // Kept images line up with device pixels only where a point is a whole number of them and
    // the painter is moved by whole points.
    const QTransform& transform = painter.worldTransform();
    if (transform.type() > QTransform::TxTranslate || scale != std::round(scale)
        || transform.dx() != std::round(transform.dx()) || transform.dy() != std::round(transform.dy())) {
        drawPulse(painter, center, size, color, halo);
        return;
    }
    const QPointF corner(std::floor(center.x()), std::floor(center.y()));
    const QPointF within(std::round((center.x() - corner.x()) * 4) / 4, std::round((center.y() - corner.y()) * 4) / 4);
    const QImage sprite = pulseSprite(size, color, halo, within, scale);
    const qreal extent = (sprite.width() / scale - 1) / 2;
    painter.drawImage(corner - QPointF(extent, extent), sprite);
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
