#pragma once

#include "Tonewarden/design/ButtonStyle.h"

namespace tw {

// The quiet icon button: the icon centred in exactly 24 x 24 points in the secondary text
// colour, on a faint rounded square only while pressed. The whole square takes clicks,
// transparent parts included; no hover effect, no animation.
class SubtleIconButtonStyle final : public ButtonStyle {
public:
    QSizeF bodySize(const ButtonLabel& label) const override;
    void paint(QPainter& painter, const QRectF& body, const ButtonLabel& label, qreal pressed) const override;
    QFont labelFont() const override;
    QColor labelColor() const override;

    static constexpr qreal side = 24;
    static constexpr qreal cornerRadius = 6;
};

} // namespace tw
