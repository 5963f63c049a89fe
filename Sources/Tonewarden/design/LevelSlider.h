#pragma once

#include "Tonewarden/design/FrameUnderlay.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

class QKeyEvent;
class QWheelEvent;

namespace tw {

class ClockSubscription;
class FocusRing;
class Transition;

// The one horizontal gain control: a capsule track, a fill up to the value, a soft moving
// highlight over the fill while the source makes sound, and a white thumb. A press anywhere
// jumps there and a drag follows the pointer; the scroll wheel steps the value or goes to
// the caller's scroll handler. It takes the keyboard focus by Tab (not by click): the arrow keys
// step it by a hundredth of its range, Shift with an arrow and Page Up/Down by a tenth, Home and
// End go to the ends, and a ring around the track shows that the keyboard is on it. Assistive
// technologies see a slider with a value they can read and set; its name is the owner's
// (setAccessibleName), saying what it sets ("Spotify volume").
//
// The widget is 18 points tall with the 14-point band of the control centred in it, so the
// thumb, enlarged while dragged, is never clipped. It owns no model data: setValue() shows a
// value without reporting it, and valueEdited() reports only what the user did (so a model
// that pushes its values back in never hears its own echo). Main thread only.
class LevelSlider final : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal trackHeight = 6;
    static constexpr qreal thumbSize = 14;
    static constexpr int bandHeight = 14;
    static constexpr int fixedHeight = 18;
    static constexpr double scrollStep = 0.02;
    // Keyboard steps, as shares of the range.
    static constexpr double keyStep = 0.01;
    static constexpr double pageStep = 0.1;

    // Given the vertical scroll delta (about 1 per wheel notch), returns whether it used it;
    // an event it does not use goes on to the widgets behind the slider.
    using ScrollHandler = std::function<bool(double delta)>;

    explicit LevelSlider(QWidget* parent = nullptr);

    double value() const { return value_; }
    // Shows a value; never emits valueEdited.
    void setValue(double value);
    // Shows the model's value, except while the user drags: then the thumb stays under the
    // pointer, so a late echo of an earlier step (a system volume change notification, a
    // refresh of the list) cannot pull it back mid-drag. The last value the model gave since
    // the user's last step is shown when the drag ends, so the thumb ends where the model is
    // (a volume key pressed mid-drag, a profile applied). Every view that binds a slider to
    // the model pushes its values through here.
    void showModelValue(double value);
    double lower() const { return lower_; }
    double upper() const { return upper_; }
    void setRange(double lower, double upper);

    // Making sound now: turns on the shimmer.
    void setLive(bool live);
    // Ducked by auto-duck: turns the fill grey.
    void setDucked(bool ducked);
    // Muted: dims the whole slider and turns off the shimmer.
    void setMuted(bool muted);
    // A live signal level 0...1, drawn as a highlight bar when above 0.02.
    void setLevel(double level);
    // The value as assistive technologies read it ("25 min"); empty reads the value as a
    // percentage of the range.
    void setValueText(const QString& text) { valueText_ = text; }
    // Without a handler the slider steps itself by 0.02 per wheel event.
    void setScrollHandler(ScrollHandler handler);

    bool isLive() const { return live_; }
    bool isDucked() const { return ducked_; }
    bool isMuted() const { return muted_; }
    double level() const { return level_; }
    bool isDragging() const { return dragging_; }
    bool isHovering() const { return hovering_; }
    // Whether the focus ring is drawn: the slider has the focus and the keyboard brought or
    // used it (a focus given for a click shows no ring).
    bool showsFocusRing() const;
    // Whether the shimmer is shown (live, not muted, no level bar).
    bool showsShimmer() const;
    bool showsLevelBar() const { return level_ > 0.02; }

    // (value - lower) / (upper - lower), not clamped; 0 for an empty or inverted range.
    double displayFraction() const;
    // The thumb's centre, kept half a thumb inside the ends.
    qreal thumbCenterX() const;
    // The value a press at x points from the leading edge gives.
    double valueAt(qreal x) const;

    // The platform's fine scroll amount of a wheel event: pixel delta when there is one
    // (touchpads), else wheel notches (angle delta / 120).
    static double scrollDelta(const QWheelEvent& event);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user set a value (press, drag, wheel, key or assistive technology); every movement
    // reports, unthrottled.
    void valueEdited(double value);
    void draggingChanged(bool dragging);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class LevelSliderAccessible;

    void edit(double value);
    double clamped(double value) const;
    // The value `steps` grid points of `share` of the range away, on that grid, so that keyboard
    // steps from a dragged value land on round values.
    double stepped(double share, int steps) const;
    void reportValueChange();
    void setDragging(bool dragging);
    void setHovering(bool hovering);
    void updateThumbScale();
    void updateShimmer();
    void paintTrack(QPainter& painter, const QRectF& track, qreal fillWidth);
    void paintHighlight(QPainter& painter, const QRectF& track, qreal fillWidth);
    void paintShimmer(QPainter& painter, const QRectF& fill, qreal strength);
    void paintThumb(QPainter& painter, qreal centerY);
    void drawThumb(QPainter& painter, const QPointF& center) const;
    // Sums up what a shimmer frame draws over: everything but the shimmer and the thumb.
    std::size_t stillKey() const;

    double value_ = 0;
    double lower_ = 0;
    double upper_ = 1;
    double level_ = 0;
    bool live_ = false;
    bool ducked_ = false;
    bool muted_ = false;
    bool dragging_ = false;
    bool hovering_ = false;
    // The model's value that came during the drag after the user's last step.
    std::optional<double> heldModelValue_;
    ScrollHandler scrollHandler_;
    QString valueText_;
    Transition* thumbScale_;
    Transition* opacity_;
    Transition* duckMix_;
    ClockSubscription* shimmerClock_;
    FocusRing* focusRing_;
    FrameUnderlay underlay_;
    QImage shimmerMask_;
    QRectF shimmerFill_;
    // The thumb with its shadow, drawn at thumbCenter_ and thumbImageScale_.
    QImage thumbImage_;
    QPointF thumbOrigin_;
    QPointF thumbCenter_;
    qreal thumbImageScale_ = 0;
};

} // namespace tw
