#pragma once

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QSvgRenderer;

namespace tw {

class ResourceBundle;

// A vector image of which only the shape counts: whoever shows it supplies the colour, and
// it is tinted at paint time. Symbols, the Whisper Mode glyph, the wordmark and the status
// icon are all template images. Copies share the parsed image; a copy can carry a different
// size without touching the original. Main thread only (the renderer is not shareable).
class TemplateImage {
public:
    // The colour to draw the shape in for an icon mode.
    using Tint = std::function<QColor(QIcon::Mode)>;

    // Reads an SVG file; nullopt when it is missing or not a valid image.
    static std::optional<TemplateImage> load(const QString& path);
    // Reads the artwork "<name>.svg" of a bundle; nullopt when it has none or it is unreadable.
    static std::optional<TemplateImage> load(const ResourceBundle& bundle, const QString& name);
    static std::optional<TemplateImage> fromData(const QByteArray& svg);
    // A filled disc of the given size: the stand-in for artwork that is absent.
    static TemplateImage disc(const QSizeF& size);

    // The size the SVG declares for itself.
    QSizeF naturalSize() const { return naturalSize_; }
    // The size it is shown at, in points; the natural size until changed.
    QSizeF size() const { return size_; }
    TemplateImage withSize(const QSizeF& size) const;

    // Draws the shape stretched to `target`, in `tint`.
    void paint(QPainter& painter, const QRectF& target, const QColor& tint) const;
    // Draws the shape scaled to fit inside `bounds` without distortion, centred.
    void paintFitted(QPainter& painter, const QRectF& bounds, const QColor& tint) const;
    // The shape in `tint` at size() and the given device pixel ratio.
    QImage render(const QColor& tint, qreal devicePixelRatio = 1) const;
    // An icon of the shape at size() (smaller when asked to fit less), marked as a mask, in one
    // colour whatever its mode.
    QIcon icon(const QColor& tint) const;
    // The same in the colour `tint` gives for each mode when a pixmap is drawn; carrying the
    // name of an installed icon of the same shape when `themeName` is not empty (see
    // TemplateIconEngine).
    QIcon icon(Tint tint, const QString& themeName = {}) const;

    // The rectangle of the given aspect ratio that fits `bounds`, centred.
    static QRectF fitted(const QSizeF& aspect, const QRectF& bounds);

private:
    struct Shared;
    TemplateImage(std::shared_ptr<Shared> shared, QSizeF size);
    QImage tinted(const QSize& pixels, const QColor& tint) const;

    std::shared_ptr<Shared> shared_;
    QSizeF naturalSize_;
    QSizeF size_;
};

} // namespace tw
