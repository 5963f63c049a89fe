/*
 * Builds timed easing curves and animates one number of a widget. A Motion is a duration in
 * milliseconds plus a QEasingCurve. It is either a fixed ease-out curve or a spring curve with one
 * of three dampings, stretched until it settles to a thousandth. A Transition runs a
 * QVariantAnimation from its current value to a new target, copies each step into value_, repaints
 * the widget and emits valueChanged. It emits settled when the animation finishes. A process-wide
 * flag makes every later setTarget jump straight to its target.
 */
#include "Tonewarden/design/Transition.h"

#include <QWidget>

#include <cmath>
#include <numbers>

namespace tw {

namespace {

bool transitionsEnabled = true;

// e^(-damping * omega * t) falls to 1/1000 after this many response periods.
double settleResponses(double damping)
{
    // For example, damping 0.85 gives ln 1000 / (2π × 0.85) ≈ 1.293 response periods.
    return std::log(1000.0) / (2 * std::numbers::pi * damping);
}

// An underdamped spring from 0 to 1 over normalised time; with a fixed damping the curve is
// the same for every response, only its duration changes. The look uses three dampings.
template <int dampingPercent>
qreal springProgress(qreal progress)
{
    // Returning exactly 1 at the end makes the curve land on the target, since the formula is only
    // within a thousandth of it there.
    if (progress >= 1)
        return 1;
    constexpr double damping = dampingPercent / 100.0;
    double omega = 2 * std::numbers::pi; // one response period is time 1 / settleResponses
    // Normalised progress 0..1 is stretched over the settle periods; with omega 2π one period is
    // one unit of t.
    double t = progress * settleResponses(damping);
    double decay = std::exp(-damping * omega * t);
    double omegaD = omega * std::sqrt(1 - damping * damping);
    // The step response of an underdamped spring, which starts at 0 and overshoots 1 before
    // settling.
    return 1 - decay * (std::cos(omegaD * t) + damping * omega / omegaD * std::sin(omegaD * t));
}

template <int dampingPercent>
Motion springMotion(double response)
{
    QEasingCurve curve;
    curve.setCustomType(springProgress<dampingPercent>);
    // The duration is the response times the settle periods, in milliseconds. A 0.5 s standard
    // spring lasts lround(0.5 × 1.293 × 1000) = 647 ms.
    return { int(std::lround(response * settleResponses(dampingPercent / 100.0) * 1000)), curve };
}

} // namespace

Motion Motion::easeOut(double seconds)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return { int(std::lround(seconds * 1000)), curve };
}

Motion Motion::spring(double response, Damping damping)
{
    switch (damping) {
    case Damping::stepSwap:
        return springMotion<86>(response);
    case Damping::firm:
        return springMotion<90>(response);
    case Damping::standard:
        // Standard, like any value not listed, falls through to damping 0.85.
        break;
    }
    return springMotion<85>(response);
}

Transition::Transition(QWidget* widget, qreal initial)
    : QObject(widget)
    , widget_(widget)
    , value_(initial)
    , target_(initial)
{
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        value_ = value.toReal();
        widget_->update();
        emit valueChanged(value_);
    });
    connect(&animation_, &QVariantAnimation::finished, this, [this] {
        // The final value is set to the target exactly, not left at the last interpolated step.
        value_ = target_;
        emit settled(value_);
    });
}

void Transition::setTarget(qreal target, const Motion& motion)
{
    // A running motion toward the same target keeps going with its original Motion.
    if (target == target_)
        return;
    target_ = target;
    // Stopped before restarting, so a new motion begins from wherever value_ reached mid-flight.
    animation_.stop();
    // With transitions off or a zero duration, jumpTo still emits valueChanged and settled, so
    // listeners see the end state.
    if (!transitionsEnabled || motion.durationMillis <= 0) {
        jumpTo(target);
        return;
    }
    animation_.setStartValue(value_);
    animation_.setEndValue(target);
    animation_.setDuration(motion.durationMillis);
    animation_.setEasingCurve(motion.curve);
    animation_.start();
}

void Transition::jumpTo(qreal value)
{
    animation_.stop();
    value_ = value;
    target_ = value;
    widget_->update();
    emit valueChanged(value_);
    emit settled(value_);
}

void Transition::finish()
{
    if (isRunning())
        jumpTo(target_);
}

void Transition::setEnabled(bool enabled)
{
    // The flag is only read by setTarget, so motions already running are not stopped.
    transitionsEnabled = enabled;
}

bool Transition::isEnabled()
{
    return transitionsEnabled;
}

} // namespace tw
