#pragma once

#include "Platform/Workspace.h"

#include <QPixmap>

#include <optional>

namespace tw {

// Turns the icon an application reports (an image file or a theme name) into an image to
// draw. Main thread only.
class AppIcon {
public:
    AppIcon() = delete;

    // The icon as exactly side x side points at the given pixel ratio, whatever sizes the
    // source has: an image file is read straight at the size (a vector image is drawn sharp
    // there), a theme icon takes its closest size and is scaled to fill, and a source that is
    // not square is fitted and centred on a clear square, never stretched. Every tile that
    // shows an icon is a fixed square, so this keeps icons from different sources the same
    // size and sharp. Null when the reference gives no image (callers show their placeholder).
    static QPixmap pixmap(const std::optional<IconRef>& ref, int side, qreal devicePixelRatio = 1);
};

} // namespace tw
