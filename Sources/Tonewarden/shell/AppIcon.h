#pragma once

#include "Platform/Workspace.h"

#include <QIcon>
#include <QPixmap>

#include <optional>

namespace tw {

// Turns the desktop's reference to an application icon (a theme name or an image file) into
// something Qt can draw. Main thread only.
class AppIcon {
public:
    // The icon; null when the reference names nothing that can be found or read.
    static QIcon icon(const IconRef& ref);
    // The icon rendered at `size` points for the given device pixel ratio; null when there is
    // no usable icon.
    static QPixmap pixmap(const std::optional<IconRef>& ref, int size, qreal devicePixelRatio = 1.0);
};

} // namespace tw
