#pragma once

#include "Tonewarden/design/ButtonStyle.h"

namespace tw {

// The outlined secondary button: the label on the card fill with the card outline, drawn at
// 70 % opacity while pressed (no animation).
class GhostButtonStyle final : public ButtonStyle {
public:
    QSizeF bodySize(const ButtonLabel& label) const override;
    void paint(QPainter& painter, const QRectF& body, const ButtonLabel& label, qreal pressed) const override;
    QFont labelFont() const override;
    QColor labelColor() const override;

    static constexpr qreal cornerRadius = 8;
    static constexpr qreal insetX = 12;
    static constexpr qreal insetY = 6;
};

} // namespace tw
