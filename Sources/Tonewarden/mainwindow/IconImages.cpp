/*
 * Looks up a named symbol, sizes it square at the point size and tints it, returning an empty icon
 * when the symbol is unknown.
 */
#include "Tonewarden/mainwindow/IconImages.h"

#include "Tonewarden/design/Symbol.h"
#include "Tonewarden/design/TemplateImage.h"


namespace tw {

QIcon IconImages::symbol(const QString& name, qreal pointSize, const QColor& color)
{
    std::optional<TemplateImage> image = Symbol::image(name);
    if (!image)
        return {};
    return image->withSize(QSizeF(pointSize, pointSize)).icon(color);
}

} // namespace tw
