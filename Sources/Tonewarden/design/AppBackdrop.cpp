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
    // Below the glow the backdrop is the canvas colour alone: only the glow's band is kept.
    const QRect band(0, 0, width(), int(std::ceil(std::min<qreal>(glowHeight, height()))));
    const QSize pixels(int(std::ceil(band.width() * scale)), int(std::ceil(band.height() * scale)));
    if (drawn_.size() != pixels) {
        // Opaque: the canvas colour is.
        drawn_ = QImage(pixels, QImage::Format_RGB32);
        drawn_.setDevicePixelRatio(scale);
        QPainter imagePainter(&drawn_);
        paint(imagePainter, rect());
    }
    QPainter painter(this);
    const QColor canvas = Color::canvasBG();
    // One plain copy or fill per rectangle: a copy through a clip of many rectangles goes span
    // by span.
    for (const QRect& part : event->region()) {
        const QRect glow = part & band;
        if (!glow.isEmpty()) {
            painter.setClipRect(glow);
            painter.drawImage(glow, drawn_,
                QRectF(glow.x() * scale, glow.y() * scale, glow.width() * scale, glow.height() * scale));
        }
        if (part.bottom() > band.bottom()) {
            const QRect below(part.left(), std::max(part.top(), band.bottom() + 1), part.width(),
                part.bottom() - std::max(part.top(), band.bottom() + 1) + 1);
            painter.setClipRect(below);
            painter.fillRect(below, canvas);
        }
    }
}

} // namespace tw
