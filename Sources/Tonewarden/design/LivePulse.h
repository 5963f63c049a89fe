#pragma once

#include "Tonewarden/design/FrameUnderlay.h"

#include <QColor>
#include <QWidget>

#include <cstddef>

namespace tw {

class ClockSubscription;

// The small breathing dot that marks something as making sound now: a still dot with a soft
// halo that swells and shrinks. The phase comes from the shared animation clock, so every
// pulse on screen breathes in step; it is repainted at most 30 times a second, only while shown,
// and then opaque over a copy of what lies under it, so a frame repaints nothing but its square.
//
// The pulse occupies (size + 5) points square in a layout, but its halo grows to 1.25 times
// that and is blurred. Qt clips a widget to its rectangle, so the widget is larger than the
// layout box by margin(size) on every side; callers that place it beside other items take
// that margin off their spacing. Views that paint their own content call paint() instead.
// Main thread only.
class LivePulse final : public QWidget {
    Q_OBJECT
public:
    LivePulse(qreal size, QColor color, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    qreal pulseSize() const { return size_; }
    QColor color() const { return color_; }

    // The layout box: (size + 5) square.
    static qreal layoutExtent(qreal size) { return size + 5; }
    // How far the halo reaches beyond the layout box.
    static int margin(qreal size);
    // 0...1, one full cycle every 2π / 4 seconds.
    static double phase(double time);
    // The diameter of the halo before its blur at the given phase.
    static qreal haloDiameter(qreal size, double phase);
    // Draws a pulse centred on `center` at the clock time `time`.
    static void paint(QPainter& painter, const QPointF& center, qreal size, const QColor& color, double time);
    // The bytes held by the drawn pulses kept for the frames to come, shared by every pulse.
    static std::size_t keptSpriteBytes();
    // How many pulses have been drawn into sprites so far: a frame whose sprite is kept draws none.
    static std::size_t drawnSprites();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal size_;
    QColor color_;
    ClockSubscription* clock_;
    FrameUnderlay underlay_;
};

} // namespace tw
