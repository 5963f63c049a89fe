#pragma once

#include "Tonewarden/design/Transition.h"

#include <QGraphicsEffect>
#include <QObject>

#include <functional>

class QWidget;

namespace tw {

// How a widget comes and goes: it fades in (and, when asked, slides down from above its place)
// when shown and fades out when hidden, then is hidden for real, so a widget that has gone
// takes no pointer and paints nothing. While the motion runs the widget is drawn through an
// effect; once it has settled the effect is gone and the widget draws directly. With
// transitions off it shows and hides at once. Main thread only.
class Appearance final : public QObject {
    Q_OBJECT
public:
    // `slide`: how far (in points) the widget moves in from above; 0 only fades.
    Appearance(QWidget* widget, bool shown, qreal slide = 0);

    // Starts the widget's way in or out; an unchanged target changes nothing.
    void setShown(bool shown, const Motion& motion);
    bool isShown() const { return progress_->target() > 0.5; }
    // 0 gone ... 1 fully there, as drawn now.
    qreal progress() const { return progress_->value(); }
    bool isMoving() const { return progress_->isRunning(); }
    // Called once the widget has faded out and been hidden.
    void setOnGone(std::function<void()> onGone) { onGone_ = std::move(onGone); }

private:
    void apply(qreal progress);
    void settle(qreal progress);

    QWidget* widget_;
    qreal slide_;
    Transition* progress_;
    std::function<void()> onGone_;
};

// Draws its widget at an opacity and moved up by an offset, clipped to the widget's place.
class AppearanceEffect final : public QGraphicsEffect {
    Q_OBJECT
public:
    using QGraphicsEffect::QGraphicsEffect;
    void set(qreal opacity, qreal offset);

protected:
    void draw(QPainter* painter) override;

private:
    qreal opacity_ = 1;
    qreal offset_ = 0;
};

} // namespace tw
