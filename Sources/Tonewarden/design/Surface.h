#pragma once

#include <QColor>
#include <QWidget>

class QVBoxLayout;

namespace tw {

// The card container: its content spans the surface's width, leading-aligned, inset by
// `padding`, on a rounded rectangle (continuous corners, radius `corner`) filled and
// outlined by the variant. A surface always spans the width its container offers; it casts
// no shadow and has no hover or press state. Main thread only.
class Surface final : public QWidget {
    Q_OBJECT
public:
    enum class Variant { plain, raised, accent };

    Surface(Variant variant, qreal padding, qreal corner, QWidget* parent = nullptr);

    // Puts the content in the surface (which takes ownership; a previous content is deleted).
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    Variant variant() const { return variant_; }
    void setVariant(Variant variant);

    static QColor fillColor(Variant variant);
    static QColor outlineColor(Variant variant);
    // Paints a surface's card over `rect` (for views that paint their own cards).
    static void paint(QPainter& painter, const QRectF& rect, Variant variant, qreal corner);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Variant variant_;
    qreal corner_;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
};

} // namespace tw
