#include "Tonewarden/design/AnimationClock.h"

#include "Platform/Date.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace tw {

namespace {

// The longest frame period the clock ticks at: some subscriber is always due then.
constexpr int slowestTickMillis = 1000;

// Whether what a window draws reaches the screen: it is shown, not minimized and exposed. The
// window's own state, which it has before its widgets hear of a change.
bool isOnScreen(const QWidget& window)
{
    const QWindow* handle = window.windowHandle();
    return window.isVisible() && handle && handle->isExposed() && !(handle->windowStates() & Qt::WindowMinimized);
}

} // namespace

AnimationClock& AnimationClock::shared()
{
    static AnimationClock* clock = new AnimationClock;
    return *clock;
}

// The timer is a child, so a test can hand it a tick.
AnimationClock::AnimationClock()
    : timer_(this)
{
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &AnimationClock::tick);
}

double AnimationClock::now() const
{
    if (frozen_)
        return *frozen_;
    return Date::now().secondsSinceReferenceDate();
}

void AnimationClock::freeze(std::optional<double> time)
{
    frozen_ = time;
}

int AnimationClock::activeSubscriberCount() const
{
    return int(std::count_if(subscriptions_.begin(), subscriptions_.end(),
        [](const ClockSubscription* s) { return s->isActive(); }));
}

void AnimationClock::add(ClockSubscription* subscription)
{
    subscriptions_.push_back(subscription);
}

void AnimationClock::remove(ClockSubscription* subscription)
{
    std::erase(subscriptions_, subscription);
    activityChanged();
}

void AnimationClock::watch(const QWidget& window)
{
    QWindow* handle = window.windowHandle();
    if (!handle || std::find(windows_.begin(), windows_.end(), handle) != windows_.end())
        return;
    windows_.push_back(handle);
    handle->installEventFilter(this);
    connect(handle, &QObject::destroyed, this, [this, handle] { std::erase(windows_, handle); });
}

// A window minimized, restored, covered or shown again: its subscribers start or stop.
bool AnimationClock::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == QEvent::Expose || event->type() == QEvent::WindowStateChange) {
        for (ClockSubscription* subscription : subscriptions_)
            subscription->update();
    }
    return false;
}

int AnimationClock::tickMillis() const
{
    return timer_.isActive() ? timer_.interval() : 0;
}

// The clock ticks at the fastest rate an active subscriber asks for, so the main thread wakes
// once per frame drawn, whatever the number of animations: the slower ones draw on some ticks.
void AnimationClock::activityChanged()
{
    qint64 fastest = slowestTickMillis;
    bool needed = false;
    for (const ClockSubscription* subscription : subscriptions_) {
        if (subscription->isActive()) {
            needed = true;
            fastest = std::min(fastest, subscription->periodMillis_);
        }
    }
    if (!needed) {
        timer_.stop();
        return;
    }
    if (timer_.isActive() && timer_.interval() == int(fastest))
        return;
    timer_.start(int(fastest));
}

void AnimationClock::tick()
{
    // A frozen clock would draw the same frame again.
    if (frozen_)
        return;
    const qint64 tick = std::max(1, timer_.interval());
    // A repaint may add or remove subscriptions; walk a copy.
    std::vector<ClockSubscription*> current = subscriptions_;
    for (ClockSubscription* subscription : current) {
        if (std::find(subscriptions_.begin(), subscriptions_.end(), subscription) != subscriptions_.end()
            && subscription->isActive())
            subscription->frame(tick);
    }
}

ClockSubscription::ClockSubscription(QWidget* widget, int framesPerSecond)
    : QObject(widget)
    , widget_(widget)
    , periodMillis_(std::max(1, 1000 / std::max(1, framesPerSecond)))
{
    widget_->installEventFilter(this);
    AnimationClock::shared().add(this);
}

ClockSubscription::~ClockSubscription()
{
    AnimationClock::shared().remove(this);
}

void ClockSubscription::setWanted(bool wanted)
{
    wanted_ = wanted;
    update();
}

bool ClockSubscription::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        update();
    return false;
}

void ClockSubscription::update()
{
    bool active = false;
    if (wanted_ && widget_->isVisible()) {
        const QWidget& window = *widget_->window();
        AnimationClock::shared().watch(window);
        active = isOnScreen(window);
    }
    if (active == active_)
        return;
    active_ = active;
    ticksToFrame_ = 0;
    AnimationClock::shared().activityChanged();
}

// Frames are counted in ticks, not measured in time, so a late tick never makes a slower
// animation skip a frame: at 16 ms ticks a 30-a-second animation draws on every second one.
void ClockSubscription::frame(qint64 tickMillis)
{
    if (--ticksToFrame_ > 0)
        return;
    ticksToFrame_ = std::max<qint64>(1, (periodMillis_ + tickMillis / 2) / tickMillis);
    if (frameHandler_)
        frameHandler_();
    else
        widget_->update();
}

} // namespace tw
