#include "Tonewarden/design/AppBackdrop.h"

#include "Tonewarden/design/DesignSystem.h"

#include <QPainter>

#include <algorithm>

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

void AppBackdrop::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, rect());
}

} // namespace tw
