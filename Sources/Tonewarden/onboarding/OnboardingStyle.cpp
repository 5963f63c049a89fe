/*
 * Provides the first-run window's fonts, each the system font at a fixed pixel size and weight. It
 * also provides a painter helper that fills a continuous-cornered shape with a faint white veil
 * and strokes its outline.
 */
#include "Tonewarden/onboarding/OnboardingStyle.h"

#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/Shapes.h"

#include <QPainter>

namespace tw::OnboardingStyle {

namespace {

QFont styled(qreal pixelSize, QFont::Weight weight)
{
    QFont font = Font::system(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace

QFont title3()
{
    return styled(15, QFont::Normal);
}

QFont body()
{
    return styled(13, QFont::Normal);
}

QFont callout(QFont::Weight weight)
{
    return styled(12, weight);
}

QFont caption(QFont::Weight weight)
{
    return styled(10, weight);
}

QColor ultraThinMaterial()
{
    return Color::white(0.05);
}

void paintMaterial(QPainter& painter, const QRectF& rect, qreal radius, const QColor& stroke)
{
    // save and restore leave the caller's pen, brush and render hints as they were.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(Shapes::continuousRect(rect, radius), ultraThinMaterial());
    // The line runs half a point inside the edge so the widget's bounds do not clip it.
    QRectF line = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(stroke, 1));
    painter.setBrush(Qt::NoBrush);
    // The radius shrinks by the same half point so the outline follows the fill: a 30-high rect
    // with radius 15 gives a 29-high line with radius 14.5, still a capsule.
    painter.drawPath(Shapes::continuousRect(line, radius - 0.5));
    painter.restore();
}

} // namespace tw::OnboardingStyle
