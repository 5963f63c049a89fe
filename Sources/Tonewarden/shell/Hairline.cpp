/*
 * Paints a one-pixel line in the hairline colour; its fixed height and expanding width let any
 * layout stretch it across a section.
 */
#include "Tonewarden/shell/Hairline.h"

#include "Tonewarden/shell/DesignSystem.h"

#include <QPainter>

namespace tw {

Hairline::Hairline(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Hairline::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Color::hairline());
}

} // namespace tw
