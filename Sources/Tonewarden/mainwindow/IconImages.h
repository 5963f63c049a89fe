#pragma once

#include <QColor>
#include <QIcon>
#include <QString>


namespace tw {

// Tinted symbols as menu icons (application icons come from AppIcon). Main thread only.
class IconImages {
public:
    IconImages() = delete;

    // A symbol as a menu icon in the colour given; a null icon when the symbol is unknown.
    static QIcon symbol(const QString& name, qreal pointSize, const QColor& color);
};

} // namespace tw
