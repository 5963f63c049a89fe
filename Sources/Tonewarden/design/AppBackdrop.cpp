#include "Tonewarden/design/AppBackdrop.h"

#include "Tonewarden/design/DesignSystem.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tw {

AppBackdrop::AppBackdrop(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void AppBackdrop::paint(QPainter& painter, const QRectF& area)
{
    painter.save();
    painter.fillRect(area, Color::canvasBG());
    QRectF glow(area.left(), area.top(), area.width(), std::min(glowHeight, area.height()));
    QLinearGradient gradient(glow.topLeft(), glow.bottomLeft());
    gradient.setColorAt(0, Color::at(Color::brandSage(), 0.07));
    gradient.setColorAt(1, Color::at(Color::brandSage(), 0));
    // The glow's light is added to the canvas.
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.fillRect(glow, gradient);
    painter.restore();
}

void AppBackdrop::paintEvent(QPaintEvent* event)
{
    const qreal scale = devicePixelRatioF();
    // The glow changes down the window only, and below it the backdrop is the canvas colour
    // alone: one column of the glow is kept and stretched across.
    const QRect band(0, 0, width(), int(std::ceil(std::min<qreal>(glowHeight, height()))));
    const int rows = int(std::ceil(band.height() * scale));
    if (glowColumn_.height() != rows || glowScale_ != scale) {
        // Opaque: the canvas colour is.
        glowColumn_ = QImage(1, rows, QImage::Format_RGB32);
        QPainter imagePainter(&glowColumn_);
        imagePainter.scale(1, scale);
        paint(imagePainter, QRectF(0, 0, 1, band.height()));
        glowScale_ = scale;
    }
    QPainter painter(this);
    const QColor canvas = Color::canvasBG();
    // One plain copy or fill per rectangle: a copy through a clip of many rectangles goes span
    // by span.
    for (const QRect& part : event->region()) {
        const QRect glow = part & band;
        if (!glow.isEmpty())
            painter.drawImage(QRectF(glow), glowColumn_, QRectF(0, glow.y() * scale, 1, glow.height() * scale));
        const int belowTop = std::max(part.top(), band.bottom() + 1);
        if (part.bottom() >= belowTop)
            painter.fillRect(QRect(part.left(), belowTop, part.width(), part.bottom() - belowTop + 1), canvas);
    }
}

} // namespace tw
