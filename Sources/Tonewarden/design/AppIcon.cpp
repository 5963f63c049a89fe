#include "Tonewarden/design/AppIcon.h"

#include <QFileInfo>

namespace tw {

QIcon AppIcon::icon(const IconRef& ref)
{
    if (!ref.filePath.empty()) {
        QString path = QString::fromStdString(ref.filePath);
        if (QFileInfo(path).isFile()) {
            QIcon fromFile(path);
            if (!fromFile.availableSizes().isEmpty() || !fromFile.pixmap(16).isNull())
                return fromFile;
        }
    }
    if (!ref.themeName.empty())
        return QIcon::fromTheme(QString::fromStdString(ref.themeName));
    return {};
}

QPixmap AppIcon::pixmap(const std::optional<IconRef>& ref, int side, qreal devicePixelRatio)
{
    if (!ref || ref->empty())
        return {};
    QIcon found = icon(*ref);
    if (found.isNull())
        return {};
    return found.pixmap(QSize(side, side), devicePixelRatio);
}

} // namespace tw
