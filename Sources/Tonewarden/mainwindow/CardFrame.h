#pragma once

#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/Transition.h"

#include <QColor>
#include <QWidget>

#include <optional>

namespace tw {

class ShadowUnderlay;

// A rounded card painted behind its children: a fill and a 1-point outline, continuous
// corners, optionally square at the bottom (for a card that a list continues below), an
// optional pair of hover colours taken while the pointer is over it (at once or with a
// motion), and an optional shadow cast outside it that may lift while hovered. Children are
// laid out by whatever layout the owner sets. Main thread only.
class CardFrame : public QWidget {
    Q_OBJECT
public:
    CardFrame(const QColor& fill, const QColor& stroke, qreal corner, QWidget* parent = nullptr);

    void setColors(const QColor& fill, const QColor& stroke);
    void setHoverColors(const QColor& fill, const QColor& stroke, const Motion& motion = Motion::none());
    // Casts `resting` outside the card; with `hovered`, lifts to it with the hover's motion.
    void setElevation(const ShadowStyle& resting, const std::optional<ShadowStyle>& hovered = std::nullopt);
    // How far the hover look is drawn now: 0 ... 1.
    qreal hoverAmount() const;
    void setFlatBottom(bool flat);
    bool flatBottom() const { return flatBottom_; }
    bool isHovering() const { return hovering_; }
    qreal corner() const { return corner_; }
    // The colours the card settles on (hover colours while hovering, when set).
    QColor currentFill() const;
    QColor currentStroke() const;

    // The card's outline in `rect`: rounded top corners, and bottom corners unless `flatBottom`.
    static QPainterPath shape(const QRectF& rect, qreal corner, bool flatBottom);

signals:
    void hoveringChanged(bool hovering);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovering(bool hovering);

    QColor fill_;
    QColor stroke_;
    QColor hoverFill_;
    QColor hoverStroke_;
    bool hasHoverColors_ = false;
    qreal corner_;
    bool flatBottom_ = false;
    bool hovering_ = false;
    Motion hoverMotion_;
    Transition* hover_;
    ShadowUnderlay* shadow_ = nullptr;
};

} // namespace tw
