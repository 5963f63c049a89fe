#pragma once

#include "Tonewarden/design/TemplateImage.h"

#include <QColor>
#include <QWidget>

#include <optional>

namespace tw {

class ResourceBundle;

// The Whisper Mode glyph ("shush" artwork) in a size x size square, in the colour given.
// Without the artwork it shows the "mouth" symbol at 0.9 x size instead. Main thread only.
class ShushIcon final : public QWidget {
    Q_OBJECT
public:
    ShushIcon(qreal size, QColor color, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    qreal glyphSize() const { return size_; }
    QColor color() const { return color_; }

    // The glyph artwork, read from the main bundle on first use and kept for the whole run;
    // absent for the whole run when it was missing then. Safe to call first from two threads.
    static const std::optional<TemplateImage>& templateImage();
    // Reads the glyph artwork from a bundle (what templateImage() does once).
    static std::optional<TemplateImage> loadTemplate(const ResourceBundle& bundle);
    // The glyph for a menu item: a copy of the artwork sized pointSize square (the kept
    // artwork itself is never resized); none without the artwork.
    static std::optional<TemplateImage> menuImage(qreal pointSize);
    // Draws the glyph (or its fallback when `glyph` is absent) in the square `frame`.
    static void paint(QPainter& painter, const QRectF& frame, const QColor& color,
        const std::optional<TemplateImage>& glyph);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal size_;
    QColor color_;
};

} // namespace tw
