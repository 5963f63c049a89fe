#pragma once

#include <QPainterPath>
#include <QRectF>

namespace tw {

// The outlines every rounded shape of the look is drawn with.
namespace Shapes {

// A rounded rectangle with continuous corners: each corner eases out of the straight edges
// instead of joining them with a circular arc. Radius 0 gives square corners; a radius that
// does not fit is reduced to half the shorter side.
QPainterPath continuousRect(const QRectF& rect, qreal radius);
// A rectangle whose shorter sides are half circles.
QPainterPath capsule(const QRectF& rect);

} // namespace Shapes

} // namespace tw
