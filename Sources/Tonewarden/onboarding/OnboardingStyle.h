#pragma once

#include <QColor>
#include <QFont>

class QPainter;
class QRectF;

// What the first-run window draws with beyond the shared tokens: the platform's text styles
// at their default sizes and the translucent "material" behind the footer, pills and cards.
// Main thread only.
namespace tw::OnboardingStyle {

// The text styles of the system, in pixels: title 3 (15), body (13), callout (12),
// caption (10); the weight defaults to regular.
QFont title3();
QFont body();
QFont callout(QFont::Weight weight = QFont::Normal);
QFont caption(QFont::Weight weight = QFont::Normal);

// The ultra-thin material: there is no live blur behind a widget here, so a thin light veil
// over whatever lies below stands in for it.
QColor ultraThinMaterial();

// A rounded rectangle (continuous corners; a radius of half the height or more gives a
// capsule) filled with the material and outlined 1 point wide in `stroke`, inside `rect`.
void paintMaterial(QPainter& painter, const QRectF& rect, qreal radius, const QColor& stroke);

} // namespace tw::OnboardingStyle
