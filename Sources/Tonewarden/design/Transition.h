#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QVariantAnimation>

class QWidget;

namespace tw {

// How a value moves to a new target.
struct Motion {
    int durationMillis = 0;
    QEasingCurve curve;

    // The standard ease-out curve over the given seconds.
    static Motion easeOut(double seconds);
    // The damping fractions of the look's springs: 0.85 for most, 0.86 for the first-run
    // window's step swap, 0.9 for card hovers.
    enum class Damping { standard, stepSwap, firm };
    // A spring with the given response in seconds and damping fraction; it ends when the
    // motion has settled to a thousandth.
    static Motion spring(double response, Damping damping = Damping::standard);
    static Motion none() { return {}; }
};

// One animated number of a painted widget (a thumb's scale, a slider's opacity, an arc's
// length): setTarget moves it there with a Motion, repainting the widget on each step.
// Transitions can be switched off process-wide so tests and the gallery see end states.
// Main thread only.
class Transition final : public QObject {
    Q_OBJECT
public:
    Transition(QWidget* widget, qreal initial);

    qreal value() const { return value_; }
    qreal target() const { return target_; }
    bool isRunning() const { return animation_.state() == QAbstractAnimation::Running; }
    // Moves to `target` from wherever the value is now; an unchanged target changes nothing.
    void setTarget(qreal target, const Motion& motion);
    void jumpTo(qreal value);
    // Ends a running motion at its target at once.
    void finish();

    static void setEnabled(bool enabled);
    static bool isEnabled();

signals:
    // The value moved (a step of the motion or a jump).
    void valueChanged(qreal value);
    // The value reached its target and stopped.
    void settled(qreal value);

private:
    QWidget* widget_;
    QVariantAnimation animation_;
    qreal value_;
    qreal target_;
};

} // namespace tw
