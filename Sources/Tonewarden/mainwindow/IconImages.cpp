#include "Tonewarden/mainwindow/IconImages.h"

#include "Tonewarden/design/Symbol.h"
#include "Tonewarden/design/TemplateImage.h"

#include <QFileInfo>
#include <QImageReader>

namespace tw {

std::optional<QPixmap> IconImages::application(const IconRef& icon, int size, qreal devicePixelRatio)
{
    QSize pixels(qRound(size * devicePixelRatio), qRound(size * devicePixelRatio));
    QPixmap pixmap;
    if (!icon.filePath.empty()) {
        QImageReader reader(QString::fromStdString(icon.filePath));
        reader.setScaledSize(pixels);
        QImage image = reader.read();
        if (!image.isNull())
            pixmap = QPixmap::fromImage(image);
    }
    if (pixmap.isNull() && !icon.themeName.empty()) {
        QIcon themed = QIcon::fromTheme(QString::fromStdString(icon.themeName));
        if (!themed.isNull())
            pixmap = themed.pixmap(pixels);
    }
    if (pixmap.isNull())
        return std::nullopt;
    if (pixmap.size() != pixels)
        pixmap = pixmap.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon IconImages::symbol(const QString& name, qreal pointSize, const QColor& color)
{
    std::optional<TemplateImage> image = Symbol::image(name);
    if (!image)
        return {};
    return image->withSize(QSizeF(pointSize, pointSize)).icon(color);
}

} // namespace tw
