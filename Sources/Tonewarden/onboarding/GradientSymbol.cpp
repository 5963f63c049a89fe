/*
 * Draws a named symbol filled with the brand gradient, both as a fixed-size widget and through the
 * static paint that other widgets call. paint renders the symbol white into an offscreen layer,
 * keeps the gradient only where that mask is, then draws the layer at the target position.
 */
#include "Tonewarden/onboarding/GradientSymbol.h"

#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/Symbol.h"

#include <QImage>
#include <QPainter>

#include <cmath>

namespace tw {

GradientSymbol::GradientSymbol(const QString& name, qreal pointSize, QWidget* parent)
    : QWidget(parent)
    , name_(name)
    , pointSize_(pointSize)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize GradientSymbol::sizeHint() const
{
    // Rounded up: a point size of 36.5 gives 37 by 37.
    int side = int(std::ceil(pointSize_));
    return QSize(side, side);
}

void GradientSymbol::paint(QPainter& painter, const QRectF& bounds, const QString& name)
{
    if (bounds.isEmpty())
        return;
    // The symbol is a mask: draw it opaque into a layer, then let the gradient show only
    // where the mask is.
    qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    // Sized in device pixels so the mask stays sharp: 20 by 20 at ratio 2 becomes 40 by 40.
    // expandedTo keeps the image at least one pixel.
    QImage layer((bounds.size() * ratio).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        // Scoped so this painter has ended before the layer is drawn.
        QPainter mask(&layer);
        mask.setRenderHint(QPainter::Antialiasing);
        QRectF local(QPointF(0, 0), bounds.size());
        Symbol::paint(mask, local, name, Qt::white);
        // SourceIn keeps the gradient only where the white mask has alpha.
        mask.setCompositionMode(QPainter::CompositionMode_SourceIn);
        mask.fillRect(local, BrandGradient::primary());
    }
    painter.drawImage(bounds.topLeft(), layer);
}

void GradientSymbol::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QRectF box(0, 0, pointSize_, pointSize_);
    // Centred in the widget's rect, so a widget larger than its hint still draws the symbol at
    // pointSize.
    box.moveCenter(QRectF(rect()).center());
    paint(painter, box, name_);
}

} // namespace tw
