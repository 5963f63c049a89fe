#pragma once

#include "Platform/Workspace.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <optional>

namespace tw {

// Turns the images views name into pixmaps: an application's icon reference (a theme icon or
// an image file) and a tinted symbol for menus. Main thread only.
class IconImages {
public:
    IconImages() = delete;

    // The application icon at `size` points square; nullopt when the reference gives no image.
    static std::optional<QPixmap> application(const IconRef& icon, int size, qreal devicePixelRatio = 1);
    // A symbol as a menu icon in the colour given; a null icon when the symbol is unknown.
    static QIcon symbol(const QString& name, qreal pointSize, const QColor& color);
};

} // namespace tw
