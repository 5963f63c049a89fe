/*
 * Paints three layers centred in the widget: a translucent gradient disc, a thin sage ring around
 * it, then the gradient symbol on top.
 */
#include "Tonewarden/onboarding/HeroGlyph.h"

#include "Tonewarden/onboarding/GradientSymbol.h"
#include "Tonewarden/design/DesignSystem.h"

#include <QPainter>

namespace tw {

HeroGlyph::HeroGlyph(const QString& systemName, QWidget* parent)
    : QWidget(parent)
    , systemName_(systemName)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void HeroGlyph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPointF center = QRectF(rect()).center();

    QRectF disc(0, 0, discDiameter, discDiameter);
    disc.moveCenter(center);
    painter.setPen(Qt::NoPen);
    // The opacity applies to the disc only and is reset to 1 before the ring, so the ring and the
    // symbol draw fully opaque.
    painter.setOpacity(0.18);
    painter.setBrush(BrandGradient::primary());
    painter.drawEllipse(disc);
    painter.setOpacity(1);

    // The ring's 1-point line lies inside its 100-point frame.
    QRectF ring(0, 0, ringDiameter - 1, ringDiameter - 1);
    // Centred at 50,50, the 99-point path runs from 0.5 to 99.5, so the 1-point pen's half width
    // reaches exactly 0 and 100.
    ring.moveCenter(center);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Color::at(Color::brandSage(), 0.3), 1));
    painter.drawEllipse(ring);

    QRectF symbol(0, 0, symbolSize, symbolSize);
    symbol.moveCenter(center);
    GradientSymbol::paint(painter, symbol, systemName_);
}

} // namespace tw
