/*
 * Paints a separator one point high and as wide as its layout gives, filled with the hairline
 * colour.
 */
#include "Tonewarden/design/Hairline.h"

#include "Tonewarden/design/DesignSystem.h"

#include <QPainter>

namespace tw {

Hairline::Hairline(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(1);
    // Expanding width with fixed height lets layouts stretch the line sideways but never taller.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Hairline::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Color::hairline());
}

} // namespace tw
