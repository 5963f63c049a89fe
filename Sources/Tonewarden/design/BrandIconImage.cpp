/*
 * Builds the status item's template image from bundle artwork scaled to a height, or a square disc
 * when there is no artwork.
 */
#include "Tonewarden/design/BrandIconImage.h"

#include <algorithm>

namespace tw {

TemplateImage BrandIconImage::statusBar(qreal height, const ResourceBundle& bundle)
{
    std::optional<TemplateImage> artwork = TemplateImage::load(bundle, QStringLiteral("statusbaricon"));
    if (!artwork)
        return TemplateImage::disc(QSizeF(height, height));
    return artwork->withSize(statusBarSize(artwork->naturalSize(), height));
}

QSizeF BrandIconImage::statusBarSize(const QSizeF& natural, qreal height)
{
    // Keeps the artwork's proportions, for example 44x22 at height 18 gives 36x18; the max avoids
    // dividing by a zero height.
    return QSizeF(natural.width() / std::max(natural.height(), qreal(1)) * height, height);
}

} // namespace tw
