#pragma once

#include "Tonewarden/design/TemplateImage.h"

#include <QColor>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

class QPainter;

namespace tw {

// The symbol images views name ("slider.horizontal.3", "headphones", ...). Each name maps to
// an icon of the Adwaita symbolic theme, read from the installed theme by path so every
// desktop shows the same shapes whatever its own theme, or to an SVG of our own in the
// program's resources where Adwaita has nothing that fits. A symbol drawn at point size P
// fills a P x P box; it is a template image, tinted when painted. Main thread only.
class Symbol {
public:
    struct Entry {
        QString name;
        // "adwaita:<icon name without -symbolic>" or "own:<file name in symbols/>".
        QString source;
    };

    // Every symbol the views use, in a stable order.
    static const std::vector<Entry>& entries();
    static QStringList names();
    // Where the image of a symbol is read from; nullopt for an unknown name or a missing file.
    static std::optional<QString> path(const QString& name);
    // The symbol's image (loaded once and kept); nullopt, and one log line, when it is unknown
    // or its file cannot be read.
    static std::optional<TemplateImage> image(const QString& name);
    // Draws the symbol fitted into `bounds`, centred, in `color`; nothing when it is missing.
    static void paint(QPainter& painter, const QRectF& bounds, const QString& name, const QColor& color);
    // Draws the symbol at point size `pointSize` centred on `center`.
    static void paintCentered(QPainter& painter, const QPointF& center, qreal pointSize,
        const QString& name, const QColor& color);
};

} // namespace tw
