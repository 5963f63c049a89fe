#include "Tonewarden/design/Shapes.h"

#include <algorithm>

namespace tw::Shapes {

namespace {

// A continuous corner starts this many radii before the corner point, and its control
// points lie this many radii from it; a circular arc would use 1 and 0.4477.
constexpr qreal continuousExtent = 1.528;
constexpr qreal continuousControl = 0.30;
constexpr qreal circularControl = 0.4477;

} // namespace

QPainterPath continuousRect(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    QRectF r = rect.normalized();
    qreal half = std::min(r.width(), r.height()) / 2;
    radius = std::clamp(radius, qreal(0), half);
    if (radius <= 0) {
        path.addRect(r);
        return path;
    }
    // Where the eased corner would not fit, it blends back towards a circular arc.
    qreal extent = std::min(continuousExtent * radius, half);
    qreal blend = std::clamp((extent - radius) / ((continuousExtent - 1) * radius), qreal(0), qreal(1));
    qreal control = radius * (circularControl + (continuousControl - circularControl) * blend);

    qreal l = r.left(), t = r.top(), rt = r.right(), b = r.bottom();
    path.moveTo(l + extent, t);
    path.lineTo(rt - extent, t);
    path.cubicTo(rt - control, t, rt, t + control, rt, t + extent);
    path.lineTo(rt, b - extent);
    path.cubicTo(rt, b - control, rt - control, b, rt - extent, b);
    path.lineTo(l + extent, b);
    path.cubicTo(l + control, b, l, b - control, l, b - extent);
    path.lineTo(l, t + extent);
    path.cubicTo(l, t + control, l + control, t, l + extent, t);
    path.closeSubpath();
    return path;
}

QPainterPath capsule(const QRectF& rect)
{
    QPainterPath path;
    QRectF r = rect.normalized();
    qreal radius = std::min(r.width(), r.height()) / 2;
    path.addRoundedRect(r, radius, radius);
    return path;
}

} // namespace tw::Shapes
