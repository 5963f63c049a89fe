#pragma once

#include "Tonewarden/design/TemplateImage.h"

#include <QColor>
#include <QPainterPath>
#include <QWidget>

#include <optional>

namespace tw {

class ResourceBundle;

// The Whisper Mode glyph ("shush" artwork) in a size x size square, in the colour given.
// Below 20 device pixels the artwork's finger and fist melt into one blot, so there the glyph
// is drawn from a simpler shape fitted to whole pixels: lips with the mouth line open and a
// finger across them, set apart by a clear pixel on each side. Without the artwork it shows
// the "mouth" symbol at 0.9 x size instead. Main thread only.
class ShushIcon final : public QWidget {
    Q_OBJECT
public:
    ShushIcon(qreal size, QColor color, QWidget* parent = nullptr);

    // The glyph's name as the symbolic icon the program installs (fitted to 16 pixels), for
    // menus the desktop draws and colours itself.
    static constexpr const char* symbolicName = "app.tonewarden.host-whisper-symbolic";

    void setColor(const QColor& color);
    qreal glyphSize() const { return size_; }
    QColor color() const { return color_; }

    // The glyph artwork, read from the main bundle on first use and kept for the whole run;
    // absent for the whole run when it was missing then. Safe to call first from two threads.
    static const std::optional<TemplateImage>& templateImage();
    // Reads the glyph artwork from a bundle (what templateImage() does once).
    static std::optional<TemplateImage> loadTemplate(const ResourceBundle& bundle);
    // The glyph for a menu item, pointSize square: the pixel-fitted glyph at that size (sharp
    // at 1x and 2x), or a copy of the artwork for large sizes (the kept artwork itself is never
    // resized); none without the artwork.
    static std::optional<TemplateImage> menuImage(qreal pointSize);
    // Draws the glyph (or its fallback when `glyph` is absent) in the square `frame`; at small
    // sizes the pixel-fitted glyph, placed on whole device pixels.
    static void paint(QPainter& painter, const QRectF& frame, const QColor& color,
        const std::optional<TemplateImage>& glyph);

    // The pixel-fitted glyph in a `pixels` square, in pixel units; used below this many pixels.
    static QPainterPath pixelGlyph(int pixels);
    static constexpr int pixelGlyphLimit = 20;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal size_;
    QColor color_;
};

} // namespace tw
