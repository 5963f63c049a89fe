#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

class QWidget;
class QWindow;

namespace tw {

class ClockSubscription;

// The one clock behind every continuous animation (live pulse, slider shimmer, signal wave).
// Drawings read their phase from now(), the wall clock, so every pulse on screen is in the
// same phase; its one frame timer runs only while at least one subscribed widget is on screen
// and animating, at the fastest frame rate among them, and each subscriber is repainted at most
// at its own rate on those ticks: however many animations run, the main thread wakes once per
// frame. On screen is visible in a window that is neither minimized nor unexposed (a window
// manager unmaps a window on another workspace; a compositor may report a covered one): Qt
// keeps a minimized window's widgets visible, and nothing of it is drawn. Main thread only.
class AnimationClock final : public QObject {
    Q_OBJECT
public:
    static AnimationClock& shared();

    // Seconds since 2001-01-01 00:00:00 UTC, or the frozen time.
    double now() const;
    // Holds time still (tests, the gallery) so drawings are deterministic; nullopt lets it run.
    void freeze(std::optional<double> time);

    bool isRunning() const { return timer_.isActive(); }
    // The time between ticks while running: the shortest frame period of an active subscriber.
    int tickMillis() const;
    int activeSubscriberCount() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class ClockSubscription;
    AnimationClock();
    void add(ClockSubscription* subscription);
    void remove(ClockSubscription* subscription);
    // Follows the window's minimizing and exposure from now on.
    void watch(const QWidget& window);
    void activityChanged();
    void tick();

    QTimer timer_;
    std::optional<double> frozen_;
    std::vector<ClockSubscription*> subscriptions_;
    std::vector<QWindow*> windows_;
};

// A widget's claim on the clock. The widget says whether it animates now (setWanted); the
// subscription adds whether the widget is on screen, and only then is it repainted on frames.
class ClockSubscription final : public QObject {
    Q_OBJECT
public:
    ClockSubscription(QWidget* widget, int framesPerSecond);
    ~ClockSubscription() override;

    void setWanted(bool wanted);
    // What a frame does; by default the whole widget is repainted. Widgets whose animation
    // moves only part of them repaint just that part.
    void setFrameHandler(std::function<void()> handler) { frameHandler_ = std::move(handler); }
    bool isWanted() const { return wanted_; }
    // Wanted and on screen: the clock repaints the widget.
    bool isActive() const { return active_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class AnimationClock;
    void update();
    void frame(qint64 tickMillis);

    QWidget* widget_;
    std::function<void()> frameHandler_;
    qint64 periodMillis_;
    qint64 ticksToFrame_ = 0;
    bool wanted_ = false;
    bool active_ = false;
};

} // namespace tw
