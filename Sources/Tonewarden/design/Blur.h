#pragma once

#include "Tonewarden/design/DesignSystem.h"

#include <QImage>
#include <QPainterPath>
#include <QRectF>

#include <functional>

class QPainter;

namespace tw {

// Soft-edged drawing: halos, glows and drop shadows. QPainter has no blur of its own, so the
// blurred layer is drawn into an image, blurred there and composited back.
namespace Blur {

// Blurs an image in place (converted to premultiplied ARGB), close to a Gaussian of standard
// deviation `sigma` device pixels. A sigma below 0.5 leaves it unchanged.
void gaussian(QImage& image, qreal sigma);

// Draws what `paint` draws (in the painter's logical coordinates, inside `area`) softened by a
// blur of `radius` logical pixels (it spreads like a Gaussian of half that), through the
// painter's current transform, opacity and composition mode.
void drawBlurred(QPainter& painter, const QRectF& area, qreal radius,
    const std::function<void(QPainter&)>& paint);

// Whether a shadow's blurred layer is kept for the next paint of the same shape.
enum class Keep {
    // Kept among the last few shapes drawn: for shapes painted again and again (a slider's thumb).
    layer,
    // Not kept: the caller keeps what it drew (a rendered shadow image), and a second copy
    // of each size it passed through would only hold memory.
    nothing,
};

// The drop shadow of a filled shape, drawn below it (call before filling the shape).
void drawShadow(QPainter& painter, const QPainterPath& shape, const ShadowStyle& shadow, Keep keep = Keep::layer);

} // namespace Blur

} // namespace tw
