/*
 * Turns an icon reference into a QIcon, file first and theme name second, and renders it as a
 * square pixmap through icon(). A reference that yields nothing ends as a null icon or pixmap.
 */
#include "Tonewarden/shell/AppIcon.h"

#include <QFileInfo>

namespace tw {

QIcon AppIcon::icon(const IconRef& ref)
{
    if (!ref.filePath.empty()) {
        const QString path = QString::fromStdString(ref.filePath);
        if (QFileInfo(path).isReadable()) {
            QIcon fromFile(path);
            if (!fromFile.isNull() && !fromFile.availableSizes().isEmpty())
                return fromFile;
            // A file whose icon lists no sizes still counts if it draws at 16.
            if (!fromFile.pixmap(16).isNull())
                return fromFile;
        }
    }
    if (!ref.themeName.empty()) {
        const QString name = QString::fromStdString(ref.themeName);
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    return {};
}

QPixmap AppIcon::pixmap(const std::optional<IconRef>& ref, int size, qreal devicePixelRatio)
{
    if (!ref || ref->empty())
        return {};
    const QIcon found = icon(*ref);
    if (found.isNull())
        return {};
    return found.pixmap(QSize(size, size), devicePixelRatio);
}

} // namespace tw
