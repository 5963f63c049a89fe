#pragma once

#include "Tonewarden/design/ButtonStyle.h"

namespace tw {

// The filled primary button: white label on the brand gradient (solid accent while pressed),
// a soft accent shadow, 2 % smaller while pressed, springing between the two.
// The large control size selects the large metrics; every other size the regular ones.
class PrimaryButtonStyle final : public ButtonStyle {
public:
    explicit PrimaryButtonStyle(ControlSize size = ControlSize::regular);

    ControlSize size() const { return size_; }
    bool isLarge() const { return size_ == ControlSize::large; }
    QMarginsF insets() const;

    std::optional<ShadowStyle> shadow() const override;
    QPainterPath outline(const QRectF& body) const override;
    QSizeF bodySize(const ButtonLabel& label) const override;
    void paint(QPainter& painter, const QRectF& body, const ButtonLabel& label, qreal pressed) const override;
    Motion pressMotion() const override;
    QFont labelFont() const override;
    QColor labelColor() const override;

    static constexpr qreal cornerRadius = 9;
    static constexpr qreal pressedScale = 0.98;

private:
    ControlSize size_;
};

} // namespace tw
