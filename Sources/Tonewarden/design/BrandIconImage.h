#pragma once

#include "Tonewarden/design/ResourceBundle.h"
#include "Tonewarden/design/TemplateImage.h"

namespace tw {

// Loaders of brand images that are not views.
class BrandIconImage {
public:
    BrandIconImage() = delete;

    // The status item's image at `height` points, read from the bundle at every call: the
    // "statusbaricon" artwork at its own proportions, or a filled disc when it is absent.
    // Never empty. A template image: the status area (or the caller) chooses the colour.
    static TemplateImage statusBar(qreal height, const ResourceBundle& bundle = ResourceBundle::main());
    // The artwork's size at `height`: width w / max(h, 1) x height.
    static QSizeF statusBarSize(const QSizeF& natural, qreal height);
};

} // namespace tw
