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
    const QSize pixels(int(std::ceil(width() * scale)), int(std::ceil(height() * scale)));
    if (drawn_.size() != pixels) {
        // Opaque: the canvas colour is.
        drawn_ = QImage(pixels, QImage::Format_RGB32);
        drawn_.setDevicePixelRatio(scale);
        QPainter imagePainter(&drawn_);
        paint(imagePainter, rect());
    }
    QPainter painter(this);
    // One plain copy per rectangle: a copy through a clip of many rectangles goes span by span.
    for (const QRect& part : event->region()) {
        painter.setClipRect(part);
        painter.drawImage(part, drawn_, QRectF(part.x() * scale, part.y() * scale, part.width() * scale, part.height() * scale));
    }
}

} // namespace tw
