#pragma once

#include <QColor>
#include <QWidget>

class QVBoxLayout;

namespace tw {

class Transition;

// The circular gauge: a full ring as the track and an arc over it from the top, clockwise,
// for the share given by progress, with any widget in the middle.
//
// The ring is the largest circle whose stroke fits inside the widget: its outer edge touches
// the shorter side. (A ring framed to D points with its stroke centred on the frame's circle
// is therefore a widget of D + lineWidth.) Main thread only.
class RingProgress final : public QWidget {
    Q_OBJECT
public:
    explicit RingProgress(QWidget* parent = nullptr);

    // Moves the arc to the new progress, with a spring when animated.
    void setProgress(double progress);
    void setTrackColor(const QColor& color);
    void setFillColor(const QColor& color);
    // Draws the arc with the brand's angular gradient instead of the fill colour.
    void setUseGradient(bool useGradient);
    void setLineWidth(qreal lineWidth);
    void setAnimate(bool animate);
    // Places a widget in the middle (the ring takes ownership; a previous one is deleted).
    void setCenter(QWidget* center);

    double progress() const { return progress_; }
    QWidget* center() const { return center_; }
    // The share of the circle the arc covers now (moving while it animates).
    double displayedFraction() const;

    // The share of the circle drawn for a progress: clamped to 0.001...1, so nothing still
    // shows a dot-sized cap at the top and anything from 1 up shows the full ring.
    static double arcFraction(double progress);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double progress_ = 0;
    QColor track_;
    QColor fill_;
    bool useGradient_ = false;
    qreal lineWidth_ = 6;
    bool animate_ = false;
    Transition* arc_;
    QVBoxLayout* layout_;
    QWidget* center_ = nullptr;
};

} // namespace tw
