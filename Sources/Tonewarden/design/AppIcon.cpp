/*
 * Turns an icon reference into a square pixmap: the file is tried first, then the theme name, and
 * the image that comes back is fitted inside the square without distortion, centred on a
 * transparent background and tagged with the pixel ratio so it draws at the requested point size.
 */
#include "Tonewarden/design/AppIcon.h"

#include <QIcon>
#include <QImageReader>
#include <QPainter>

namespace tw {

namespace {

    // The file read at the size that fits `target`, keeping its proportions.
    QImage readFile(const std::string& filePath, const QSize& target)
    {
        QImageReader reader(QString::fromStdString(filePath));
        QSize natural = reader.size();
        // When the reader cannot tell the natural size, it reads at that size and pixmap() scales
        // the result afterwards.
        if (natural.isValid() && !natural.isEmpty())
            reader.setScaledSize(natural.scaled(target, Qt::KeepAspectRatio));
        return reader.read();
    }

    QImage readTheme(const std::string& themeName, const QSize& target)
    {
        QIcon themed = QIcon::fromTheme(QString::fromStdString(themeName));
        return themed.isNull() ? QImage() : themed.pixmap(target).toImage();
    }

} // namespace

QPixmap AppIcon::pixmap(const std::optional<IconRef>& ref, int side, qreal devicePixelRatio)
{
    if (!ref || ref->empty() || side <= 0 || !(devicePixelRatio > 0))
        return {};
    // Points times ratio, rounded, at least one pixel: 32 points at 1.5 give 48.
    const int pixels = std::max(1, qRound(side * devicePixelRatio));
    const QSize target(pixels, pixels);
    QImage image;
    if (!ref->filePath.empty())
        image = readFile(ref->filePath, target);
    // A file that fails to read falls back to the theme.
    if (image.isNull() && !ref->themeName.empty())
        image = readTheme(ref->themeName, target);
    if (image.isNull())
        return {};

    QSize fitted = image.size().scaled(target, Qt::KeepAspectRatio);
    if (image.size() != fitted)
        image = image.scaled(fitted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage square(target, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    {
        QPainter painter(&square);
        // Integer centring: a 48x30 image in a 48 square sits at (0, 9).
        painter.drawImage(QPoint((pixels - image.width()) / 2, (pixels - image.height()) / 2), image);
    }
    QPixmap result = QPixmap::fromImage(std::move(square));
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

} // namespace tw
