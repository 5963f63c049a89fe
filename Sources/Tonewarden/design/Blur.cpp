#include "Tonewarden/design/Blur.h"

#include <QPainter>

#include <cmath>
#include <list>
#include <vector>

namespace tw::Blur {

namespace {

// One running-sum box blur of width 2 * half + 1 along rows or columns; edges are clear.
// Works on the raw pixels: scanLine() on a non-const image may detach it, so it is asked
// once per image, not once per pixel.
void boxPass(QImage& image, int half, bool horizontal)
{
    const int width = image.width();
    const int height = image.height();
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const int window = 2 * half + 1;
    QRgb* const pixels = reinterpret_cast<QRgb*>(image.bits());
    const qsizetype stride = image.bytesPerLine() / qsizetype(sizeof(QRgb));
    const qsizetype step = horizontal ? 1 : stride;
    std::vector<quint32> source(static_cast<size_t>(length));
    for (int line = 0; line < lines; ++line) {
        QRgb* first = horizontal ? pixels + line * stride : pixels + line;
        for (int i = 0; i < length; ++i)
            source[size_t(i)] = first[i * step];
        int sum[4] = { 0, 0, 0, 0 };
        auto add = [&](quint32 value, int sign) {
            for (int c = 0; c < 4; ++c)
                sum[c] += sign * int((value >> (8 * c)) & 0xff);
        };
        for (int i = -half; i < length + half; ++i) {
            int entering = i + half;
            if (entering >= 0 && entering < length)
                add(source[size_t(entering)], 1);
            int leaving = i - half - 1;
            if (leaving >= 0 && leaving < length)
                add(source[size_t(leaving)], -1);
            if (i < 0 || i >= length)
                continue;
            quint32 out = 0;
            for (int c = 0; c < 4; ++c)
                out |= quint32((sum[c] + window / 2) / window) << (8 * c);
            first[i * step] = out;
        }
    }
}

// A blurred layer ready to composite: the image and where its top-left corner goes.
struct Layer {
    QImage image;
    QPointF origin;
};

Layer blurredLayer(const QRectF& area, qreal radius, qreal scale, const std::function<void(QPainter&)>& paint)
{
    // A blur radius spreads like a Gaussian of half its size.
    const qreal sigma = radius / 2;
    const qreal margin = std::ceil(sigma * 3);
    QRectF padded = area.adjusted(-margin, -margin, margin, margin);
    QSize pixels(int(std::ceil(padded.width() * scale)), int(std::ceil(padded.height() * scale)));
    if (pixels.isEmpty())
        return {};
    QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter layerPainter(&layer);
        layerPainter.setRenderHint(QPainter::Antialiasing);
        layerPainter.scale(scale, scale);
        layerPainter.translate(-padded.topLeft());
        paint(layerPainter);
    }
    gaussian(layer, sigma * scale);
    layer.setDevicePixelRatio(scale);
    return { layer, padded.topLeft() };
}

Layer shadowLayer(const QPainterPath& shape, const ShadowStyle& shadow, qreal scale)
{
    QPainterPath offset = shape.translated(0, shadow.y);
    return blurredLayer(offset.boundingRect(), shadow.radius, scale, [&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(shadow.color);
        p.drawPath(offset);
    });
}

// Shadows belong to shapes that rarely change (buttons, slider thumbs, cards) but are
// painted again on every hover, press and animation frame: their blurred layers are kept,
// keyed by the shape's outline relative to its whole-pixel position.
class ShadowCache {
public:
    Layer layer(const QPainterPath& shape, const ShadowStyle& shadow, qreal scale)
    {
        QPointF anchor(std::floor(shape.boundingRect().left()), std::floor(shape.boundingRect().top()));
        QPainterPath local = shape.translated(-anchor);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->scale == scale && it->color == shadow.color && it->radius == shadow.radius && it->y == shadow.y
                && it->shape == local) {
                entries_.splice(entries_.begin(), entries_, it);
                return placed(entries_.front(), anchor);
            }
        }
        Entry entry { local, shadow.color, shadow.radius, shadow.y, scale, shadowLayer(local, shadow, scale) };
        entries_.push_front(std::move(entry));
        if (entries_.size() > capacity)
            entries_.pop_back();
        return placed(entries_.front(), anchor);
    }

private:
    static constexpr std::size_t capacity = 64;
    struct Entry {
        QPainterPath shape;
        QColor color;
        qreal radius;
        qreal y;
        qreal scale;
        Layer layer;
    };
    static Layer placed(const Entry& entry, const QPointF& anchor)
    {
        return { entry.layer.image, entry.layer.origin + anchor };
    }
    std::list<Entry> entries_;
};

} // namespace

void gaussian(QImage& image, qreal sigma)
{
    if (sigma < 0.5 || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Three box passes of this width approximate a Gaussian of standard deviation `sigma`.
    int boxWidth = int(std::lround(std::sqrt(4.0 * sigma * sigma + 1.0)));
    int half = std::max(1, boxWidth / 2);
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(image, half, true);
        boxPass(image, half, false);
    }
}

void drawBlurred(QPainter& painter, const QRectF& area, qreal radius,
    const std::function<void(QPainter&)>& paint)
{
    if (area.isEmpty())
        return;
    const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    Layer layer = blurredLayer(area, radius, scale, paint);
    if (!layer.image.isNull())
        painter.drawImage(layer.origin, layer.image);
}

void drawShadow(QPainter& painter, const QPainterPath& shape, const ShadowStyle& shadow, Keep keep)
{
    if (shadow.color.alpha() == 0 || shape.isEmpty())
        return;
    // Main thread only, like every painter on a widget.
    static ShadowCache cache;
    const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    Layer layer = keep == Keep::layer ? cache.layer(shape, shadow, scale) : shadowLayer(shape, shadow, scale);
    if (!layer.image.isNull())
        painter.drawImage(layer.origin, layer.image);
}

} // namespace tw::Blur
