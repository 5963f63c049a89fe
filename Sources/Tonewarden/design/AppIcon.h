#pragma once

#include "Platform/Workspace.h"

#include <QIcon>
#include <QPixmap>

#include <optional>

namespace tw {

// Turns the icon an application reports (a theme name or an image file) into something to
// draw. An icon that cannot be found gives a null icon; callers show their placeholder then.
// Main thread only.
class AppIcon {
public:
    AppIcon() = delete;

    static QIcon icon(const IconRef& ref);
    // The icon at side x side points for the given pixel ratio; null when there is none.
    static QPixmap pixmap(const std::optional<IconRef>& ref, int side, qreal devicePixelRatio = 1);
};

} // namespace tw
