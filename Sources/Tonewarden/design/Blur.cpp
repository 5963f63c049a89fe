#include "Tonewarden/design/Blur.h"

#include <QPainter>

#include <cmath>
#include <vector>

namespace tw::Blur {

namespace {

// One running-sum box blur of width 2 * half + 1 along rows or columns; edges are clear.
void boxPass(QImage& image, int half, bool horizontal)
{
    const int width = image.width();
    const int height = image.height();
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const int window = 2 * half + 1;
    std::vector<quint32> source(static_cast<size_t>(length));
    for (int line = 0; line < lines; ++line) {
        auto pixel = [&](int i) -> QRgb& {
            int x = horizontal ? i : line;
            int y = horizontal ? line : i;
            return reinterpret_cast<QRgb*>(image.scanLine(y))[x];
        };
        for (int i = 0; i < length; ++i)
            source[size_t(i)] = pixel(i);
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
            pixel(i) = out;
        }
    }
}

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
    // A blur radius spreads like a Gaussian of half its size.
    const qreal sigma = radius / 2;
    const qreal margin = std::ceil(sigma * 3);
    QRectF padded = area.adjusted(-margin, -margin, margin, margin);
    QSize pixels(int(std::ceil(padded.width() * scale)), int(std::ceil(padded.height() * scale)));
    if (pixels.isEmpty())
        return;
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
    painter.drawImage(padded.topLeft(), layer);
}

void drawShadow(QPainter& painter, const QPainterPath& shape, const ShadowStyle& shadow)
{
    if (shadow.color.alpha() == 0)
        return;
    QPainterPath offset = shape.translated(0, shadow.y);
    drawBlurred(painter, offset.boundingRect(), shadow.radius, [&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(shadow.color);
        p.drawPath(offset);
    });
}

} // namespace tw::Blur
