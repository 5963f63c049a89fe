/*
 * Serves a QIcon from a TemplateImage and colours it through the Tint callback, for the requested
 * mode, each time a pixmap or paint is asked for. box decides the placement: the image's size
 * times the scale, shrunk to fit but never enlarged, and centred on whole pixels. paint and
 * scaledPixmap both draw into that box.
 */
#include "Tonewarden/design/TemplateIconEngine.h"

#include <QPainter>
#include <QPixmap>

#include <cmath>

namespace tw {

TemplateIconEngine::TemplateIconEngine(TemplateImage image, TemplateImage::Tint tint, QString themeName)
    : image_(std::move(image))
    , tint_(std::move(tint))
    , themeName_(std::move(themeName))
{
}

QColor TemplateIconEngine::paletteColor(const QPalette& palette, QIcon::Mode mode)
{
    switch (mode) {
    case QIcon::Disabled:
        return palette.color(QPalette::Disabled, QPalette::Text);
    case QIcon::Active:
    case QIcon::Selected:
        // Active and Selected both take the highlighted text colour of the active group.
        return palette.color(QPalette::Active, QPalette::HighlightedText);
    case QIcon::Normal:
        break;
    }
    return palette.color(QPalette::Active, QPalette::Text);
}

QRect TemplateIconEngine::box(const QSize& pixels, qreal scale) const
{
    QSizeF own = image_.size() * scale;
    if (own.width() > pixels.width() || own.height() > pixels.height())
        own = own.scaled(QSizeF(pixels), Qt::KeepAspectRatio);
    QSize size(std::max(1, int(std::lround(own.width()))), std::max(1, int(std::lround(own.height()))));
    // Whole pixels: a glyph fitted to the pixel grid stays on it.
    return QRect(QPoint((pixels.width() - size.width()) / 2, (pixels.height() - size.height()) / 2), size);
}

void TemplateIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State)
{
    // The painter scales to the device itself.
    image_.paint(*painter, box(rect.size(), 1.0).translated(rect.topLeft()), tint_(mode));
}

QSize TemplateIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State)
{
    // Any requested size is reported as available, because box always fits the image inside it.
    return size;
}

QPixmap TemplateIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    return scaledPixmap(size, mode, state, 1.0);
}

QPixmap TemplateIconEngine::scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale)
{
    if (size.isEmpty())
        return {};
    QRect place = box(size, scale);
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        // The image is resized to the box and rendered at ratio 1, so its pixels match the canvas
        // one for one.
        painter.drawImage(place.topLeft(), image_.withSize(place.size()).render(tint_(mode)));
    }
    return QPixmap::fromImage(std::move(canvas));
}

QList<QSize> TemplateIconEngine::availableSizes(QIcon::Mode, QIcon::State)
{
    return { image_.size().toSize() };
}

QString TemplateIconEngine::iconName()
{
    return themeName_;
}

QString TemplateIconEngine::key() const
{
    return QStringLiteral("tw.TemplateIconEngine");
}

QIconEngine* TemplateIconEngine::clone() const
{
    return new TemplateIconEngine(*this);
}

} // namespace tw
