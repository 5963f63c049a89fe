/*
 * Wraps one parsed SVG renderer, shared by every copy, and paints its shape in a single colour.
 * Each draw works out how many device pixels it needs. tinted then either returns a cached image
 * for that pixel size and colour, or renders the shape and fills its coverage with the tint. Icons
 * hand the image to TemplateIconEngine, which calls back into withSize and render.
 */
#include "Tonewarden/design/TemplateImage.h"

#include "Tonewarden/design/ResourceBundle.h"
#include "Tonewarden/design/TemplateIconEngine.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace tw {

struct TemplateImage::Shared {
    QSvgRenderer renderer;
    // Recently drawn tints and sizes; animations repaint the same few many times a second.
    QHash<QString, QImage> cache;
};

namespace {

// When the shared cache holds this many images, it is emptied completely before the next one is
// added.
constexpr int cacheLimit = 24;

qreal deviceScale(const QPainter& painter)
{
    qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QTransform& t = painter.worldTransform();
    // The square root of the transform's determinant is its area scale. Scaling by 2 on both axes
    // gives sqrt(4) = 2, and with a device ratio of 2 the result is 4. A rotation alone gives 1,
    // and a zero determinant falls back to 1.
    qreal transformScale = std::sqrt(std::abs(t.m11() * t.m22() - t.m12() * t.m21()));
    return ratio * (transformScale > 0 ? transformScale : 1.0);
}

} // namespace

TemplateImage::TemplateImage(std::shared_ptr<Shared> shared, QSizeF size)
    : shared_(std::move(shared))
    , naturalSize_(size)
    , size_(size)
{
}

std::optional<TemplateImage> TemplateImage::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return fromData(file.readAll());
}

std::optional<TemplateImage> TemplateImage::load(const ResourceBundle& bundle, const QString& name)
{
    std::optional<QString> path = bundle.path(name, QStringLiteral("svg"));
    return path ? load(*path) : std::nullopt;
}

std::optional<TemplateImage> TemplateImage::fromData(const QByteArray& svg)
{
    auto shared = std::make_shared<Shared>();
    if (svg.isEmpty() || !shared->renderer.load(svg) || !shared->renderer.isValid())
        return std::nullopt;
    // The renderer stretches to whatever rectangle it is given. paintFitted keeps the proportions
    // by choosing that rectangle.
    shared->renderer.setAspectRatioMode(Qt::IgnoreAspectRatio);
    return TemplateImage(shared, QSizeF(shared->renderer.defaultSize()));
}

TemplateImage TemplateImage::disc(const QSizeF& size)
{
    static const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16' "
                                  "viewBox='0 0 16 16'><circle cx='8' cy='8' r='8'/></svg>";
    return fromData(svg)->withSize(size);
}

TemplateImage TemplateImage::withSize(const QSizeF& size) const
{
    TemplateImage copy = *this;
    copy.size_ = size;
    return copy;
}

QImage TemplateImage::tinted(const QSize& pixels, const QColor& tint) const
{
    // The key joins the pixel size and the tint's ARGB value in hex, so each size and colour pair
    // is drawn once. Copies share these entries through shared_.
    QString key = QString::number(pixels.width()) + 'x' + QString::number(pixels.height()) + '/'
        + QString::number(tint.rgba(), 16);
    auto found = shared_->cache.constFind(key);
    if (found != shared_->cache.constEnd())
        return *found;
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        shared_->renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
        // Only the shape's coverage survives; the colour is the tint's.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), tint);
    }
    if (shared_->cache.size() >= cacheLimit)
        shared_->cache.clear();
    shared_->cache.insert(key, image);
    return image;
}

void TemplateImage::paint(QPainter& painter, const QRectF& target, const QColor& tint) const
{
    if (target.isEmpty())
        return;
    qreal scale = deviceScale(painter);
    // Rounded up and at least one pixel: a 10.3-point target at scale 2 needs 21 pixels.
    QSize pixels(qMax(1, int(std::ceil(target.width() * scale))), qMax(1, int(std::ceil(target.height() * scale))));
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, tinted(pixels, tint));
    painter.restore();
}

void TemplateImage::paintFitted(QPainter& painter, const QRectF& bounds, const QColor& tint) const
{
    paint(painter, fitted(naturalSize_, bounds), tint);
}

QImage TemplateImage::render(const QColor& tint, qreal devicePixelRatio) const
{
    QSize pixels(qMax(1, int(std::ceil(size_.width() * devicePixelRatio))),
        qMax(1, int(std::ceil(size_.height() * devicePixelRatio))));
    QImage image = tinted(pixels, tint);
    // Tagging the ratio makes the image draw at size() in points.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

QIcon TemplateImage::icon(const QColor& tint) const
{
    return icon([tint](QIcon::Mode) { return tint; });
}

QIcon TemplateImage::icon(Tint tint, const QString& themeName) const
{
    QIcon result(new TemplateIconEngine(*this, std::move(tint), themeName));
    result.setIsMask(true);
    return result;
}

QRectF TemplateImage::fitted(const QSizeF& aspect, const QRectF& bounds)
{
    // An empty aspect returns the bounds unchanged.
    if (aspect.isEmpty())
        return bounds;
    QSizeF size = aspect.scaled(bounds.size(), Qt::KeepAspectRatio);
    QRectF result(QPointF(0, 0), size);
    // A 16 x 8 aspect in 20 x 20 bounds at the origin gives 20 x 10, centred from y 5 to y 15.
    result.moveCenter(bounds.center());
    return result;
}

} // namespace tw
