/*
 * Runs one QVariantAnimation from 0 to 1 for each swap; every value goes into progress_, and
 * place() moves and fades both views from it. present() first ends any running swap. It then
 * either starts the animation or settles at once. finishSwap() sets progress to 1 and deletes the
 * leaving view later. heightForWidth reports the taller of the two views, so the stage keeps its
 * height during a swap.
 */
#include "Tonewarden/onboarding/StepStage.h"

#include "Tonewarden/design/Transition.h"

#include <QGraphicsOpacityEffect>

#include <algorithm>
#include <cmath>

namespace tw {

namespace {

// The window's step spring: response 0.4 s, a little firmer than the look's other springs.
constexpr double swapResponse = 0.4;

// Full opacity removes the effect, so a settled view draws without one; lower values reuse or
// create a single effect owned by the view.
void setOpacity(QWidget* view, qreal opacity)
{
    if (!view)
        return;
    if (opacity >= 1) {
        view->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(view);
        view->setGraphicsEffect(effect);
    }
    effect->setOpacity(std::clamp(opacity, 0.0, 1.0));
}

} // namespace

StepStage::StepStage(QWidget* parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(&swap_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        progress_ = value.toReal();
        place();
    });
    // When the animation reaches its end, finishSwap settles the stage and removes the old step.
    connect(&swap_, &QVariantAnimation::finished, this, [this] { finishSwap(); });
}

void StepStage::present(QWidget* view)
{
    // A swap still running ends at once: only the newest step comes in.
    swap_.stop();
    // stop() does not reach the end, so finishSwap is called here to drop the previous leaving
    // view before a new one is set.
    finishSwap();
    leaving_ = current_;
    current_ = view;
    // Reparenting makes the stage own the view; the QPointer fields become null if the view is
    // deleted somewhere else.
    view->setParent(this);
    view->show();

    Motion motion = Motion::spring(swapResponse, Motion::Damping::stepSwap);
    // With nothing leaving (the first step), transitions turned off, or a zero-length spring, the
    // new view snaps into place.
    if (!leaving_ || !Transition::isEnabled() || motion.durationMillis <= 0) {
        finishSwap();
        updateGeometry();
        return;
    }
    // Progress 0 puts the new view one full width to the right, at opacity 0, before the first
    // frame.
    progress_ = 0;
    place();
    swap_.setStartValue(0.0);
    swap_.setEndValue(1.0);
    swap_.setDuration(motion.durationMillis);
    swap_.setEasingCurve(motion.curve);
    swap_.start();
    updateGeometry();
}

void StepStage::finishSwap()
{
    progress_ = 1;
    if (leaving_) {
        leaving_->hide();
        leaving_->deleteLater();
        leaving_ = nullptr;
    }
    place();
    updateGeometry();
}

int StepStage::heightOf(const QWidget* view, int width)
{
    if (!view)
        return 0;
    // Uses height-for-width when the view offers it and falls back to the size hint otherwise,
    // never going below the minimum height.
    int height = view->hasHeightForWidth() ? view->heightForWidth(width) : -1;
    if (height < 0)
        height = view->sizeHint().height();
    return std::max(height, view->minimumHeight());
}

int StepStage::heightForWidth(int width) const
{
    return std::max(heightOf(current_, width), heightOf(leaving_, width));
}

QSize StepStage::sizeHint() const
{
    QSize hint = current_ ? current_->sizeHint() : QSize();
    if (leaving_)
        hint = hint.expandedTo(leaving_->sizeHint());
    return hint;
}

void StepStage::resizeEvent(QResizeEvent*)
{
    place();
}

void StepStage::place()
{
    int w = width();
    // Each step is as wide as the stage; the swap slides it by its own width.
    if (current_) {
        // Example: at width 640 and progress 0.25, the new view sits at x 480 and the old one at
        // -160.
        int x = int(std::lround(w * (1 - progress_)));
        current_->setGeometry(x, 0, w, heightOf(current_, w));
        setOpacity(current_, progress_);
    }
    if (leaving_) {
        int x = int(std::lround(-w * progress_));
        leaving_->setGeometry(x, 0, w, heightOf(leaving_, w));
        setOpacity(leaving_, 1 - progress_);
    }
}

} // namespace tw
