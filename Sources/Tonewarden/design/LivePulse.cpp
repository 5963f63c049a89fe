#include "Tonewarden/design/LivePulse.h"

#include "Tonewarden/design/AnimationClock.h"
#include "Tonewarden/design/DesignSystem.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <list>
#include <map>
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
    , underlay_(this)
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

// The halo's profile written pixel by pixel into a clear image, in its pixels: each sprite's halo
// has a radius of its own, and as gradients they would fill the painter's table of gradients.
void writeHalo(QImage& image, const QPointF& center, qreal radius, qreal sigma, const QColor& color)
{
    const qreal reach = radius + 3 * sigma;
    const QRgb premultiplied = qPremultiply(color.rgba());
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const qreal distance = std::hypot(x + 0.5 - center.x(), y + 0.5 - center.y());
            if (distance >= reach)
                continue;
            const qreal share = 0.5 * std::erfc((distance - radius) / (sigma * std::numbers::sqrt2));
            line[x] = qRgba(int(std::lround(qRed(premultiplied) * share)), int(std::lround(qGreen(premultiplied) * share)),
                int(std::lround(qBlue(premultiplied) * share)), int(std::lround(qAlpha(premultiplied) * share)));
        }
    }
}

// Drawn pulses in device pixels, kept by what tells them apart on screen: the halo's diameter to
// a quarter point (a frame moves it by up to a third of one, and the halo is blurred over more
// than two) and the centre's place within its device pixel to a quarter. A pulse breathes through
// under twenty of them, so after the first breath a frame blends one small image pixel for
// pixel, at any scale. Main thread only, like every painter on a widget.
struct SpriteKey {
    int size;
    QRgb color;
    int halo;
    int withinX;
    int withinY;
    int scale;
    auto operator<=>(const SpriteKey&) const = default;
};

struct Sprites {
    struct Kept {
        QImage image;
        std::list<SpriteKey>::iterator use;
    };
    std::map<SpriteKey, Kept> kept;
    // The kept sprites' keys, the one used longest ago first.
    std::list<SpriteKey> uses;
    std::size_t bytes = 0;
    std::size_t drawn = 0;

    // Makes room by letting go of the sprites used longest ago: those of pulses no longer shown
    // (another scale's, a closed window's) go before any of a pulse on screen, whose sprites were
    // all used within its last breath.
    void makeRoom(std::size_t needed, std::size_t most)
    {
        while (!uses.empty() && bytes + needed > most) {
            auto oldest = kept.find(uses.front());
            bytes -= std::size_t(oldest->second.image.sizeInBytes());
            kept.erase(oldest);
            uses.pop_front();
        }
    }
};

Sprites& sprites()
{
    static Sprites* shared = new Sprites;
    return *shared;
}

// What the kept sprites may hold: at twice the scale, the breaths of pulses of two sizes in
// three colours (about 0.7 MiB), or at a fractional scale those of pulses at several places
// within a pixel. Beyond it the sprites used longest ago make way.
constexpr std::size_t mostSpriteBytes = 1024 * 1024;

QImage pulseSprite(qreal size, const QColor& color, qreal halo, QPointF within, qreal scale)
{
    Sprites& all = sprites();
    const SpriteKey key { int(std::lround(size * 16)), color.rgba(), int(std::lround(halo * 4)),
        int(std::lround(within.x() * 4)), int(std::lround(within.y() * 4)), int(std::lround(scale * 64)) };
    auto found = all.kept.find(key);
    if (found != all.kept.end()) {
        all.uses.splice(all.uses.end(), all.uses, found->second.use);
        return found->second.image;
    }
    // Drawn from the key, so one kept sprite stands for every pulse it is found for.
    halo = key.halo / 4.0;
    const qreal reach = (halo / 2 + 3 * haloSigma) * scale;
    const int extent = int(std::ceil(reach)) + 1;
    QImage sprite(QSize(2 * extent + 1, 2 * extent + 1), QImage::Format_ARGB32_Premultiplied);
    all.makeRoom(std::size_t(sprite.sizeInBytes()), mostSpriteBytes);
    sprite.fill(Qt::transparent);
    const QPointF center = QPointF(extent, extent) + QPointF(key.withinX, key.withinY) / 4;
    writeHalo(sprite, center, halo / 2 * scale, haloSigma * scale, haloColor(color));
    {
        QPainter painter(&sprite);
        painter.scale(scale, scale);
        drawDot(painter, center / scale, size, color);
    }
    all.bytes += std::size_t(sprite.sizeInBytes());
    ++all.drawn;
    // An image painted on keeps its paint engine as long as it lives, several times the few
    // pixels of a sprite: the kept sprite is a copy without one.
    const auto use = all.uses.insert(all.uses.end(), key);
    return all.kept.emplace(key, Sprites::Kept { sprite.copy(), use }).first->second.image;
}

} // namespace

std::size_t LivePulse::keptSpriteBytes()
{
    return sprites().bytes;
}

std::size_t LivePulse::drawnSprites()
{
    return sprites().drawn;
}

void LivePulse::paint(QPainter& painter, const QPointF& center, qreal size, const QColor& color, double time)
{
    const qreal halo = haloDiameter(size, phase(time));
    // Points to device pixels: the painter's transform and the device's own scale. Turned or
    // stretched, the pulse is drawn afresh.
    const QTransform toDevice = painter.deviceTransform();
    const qreal scale = toDevice.m11();
    if (toDevice.type() > QTransform::TxScale || scale <= 0 || !qFuzzyCompare(toDevice.m22(), scale)) {
        drawPulse(painter, center, size, color, halo);
        return;
    }
    const QPointF at = toDevice.map(center);
    const QPointF corner(std::floor(at.x()), std::floor(at.y()));
    const QPointF within(std::round((at.x() - corner.x()) * 4) / 4, std::round((at.y() - corner.y()) * 4) / 4);
    const QImage sprite = pulseSprite(size, color, halo, within, scale);
    const qreal extent = (sprite.width() - 1) / 2;
    painter.save();
    // Blended pixel for pixel: the painter drawn through to the device's pixels.
    painter.resetTransform();
    painter.setWorldTransform(painter.deviceTransform().inverted());
    painter.drawImage(corner - QPointF(extent, extent), sprite);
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
