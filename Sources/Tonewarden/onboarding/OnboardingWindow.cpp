/*
 * Runs the first-run flow as a fixed-size window: a scrolling stage shows one step view at a time,
 * and a footer holds progress dots, Back and Continue. Steps are ordered by allSteps and reached
 * by moving the raw enum value by one, so back and proceed go only to a neighbouring step. proceed
 * past the last step records completion and calls the finish callback. The window starts the
 * permission monitor's polling when shown and stops it when hidden or destroyed, tracking this in
 * polling_ so each start pairs with one stop.
 */
#include "Tonewarden/onboarding/OnboardingWindow.h"

#include "Tonewarden/integrations/PermissionMonitor.h"
#include "Tonewarden/onboarding/OnboardingStyle.h"
#include "Tonewarden/onboarding/PermissionsStep.h"
#include "Tonewarden/onboarding/ProgressDots.h"
#include "Tonewarden/onboarding/StepStage.h"
#include "Tonewarden/onboarding/WelcomeStep.h"
#include "Tonewarden/design/AccessibleFactory.h"
#include "Tonewarden/design/AppBackdrop.h"
#include "Tonewarden/design/ControlAccessible.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/GhostButtonStyle.h"
#include "Tonewarden/design/PrimaryButtonStyle.h"
#include "Tonewarden/design/ScrollArea.h"
#include "Tonewarden/design/StyledButton.h"
#include "Tonewarden/state/AppState.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace tw {

namespace {

// The footer's background: the translucent material with a hairline along its top edge.
class FooterBar final : public QWidget {
public:
    FooterBar()
    {
        // The height is fixed at the window's footerHeight, and the width expands to span the
        // window.
        setFixedHeight(OnboardingWindow::footerHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), OnboardingStyle::ultraThinMaterial());
        // A one-pixel hairline along the top row.
        painter.fillRect(QRect(0, 0, width(), 1), Color::white(0.06));
    }
};

int rawValue(OnboardingWindow::Step step)
{
    return static_cast<int>(step);
}

} // namespace

const std::vector<OnboardingWindow::Step>& OnboardingWindow::allSteps()
{
    // This order sets both the navigation order and the number of progress dots.
    static const std::vector<Step> steps { Step::welcome, Step::permissions };
    return steps;
}

std::optional<OnboardingWindow::Step> OnboardingWindow::stepFromRawValue(int value)
{
    // A value that matches no listed step yields nullopt, which is how back and proceed detect the
    // ends of the flow.
    for (Step step : allSteps())
        if (rawValue(step) == value)
            return step;
    return std::nullopt;
}

OnboardingWindow::OnboardingWindow(AppState& state, PermissionMonitor& monitor, std::function<void()> onFinish,
    Step step, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , monitor_(monitor)
    , onFinish_(std::move(onFinish))
    , step_(step)
{
    provideAccessible<OnboardingWindow, WindowAccessible>();
    setObjectName(identifier);
    setWindowTitle(title);
    setFixedSize(windowSize);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* backdrop = new AppBackdrop;
    outer->addWidget(backdrop);

    auto* column = new QVBoxLayout(backdrop);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QScrollArea* scroll = ScrollArea::vertical();
    // Background fill is turned off on the scroll area, its viewport and the stage so the backdrop
    // shows through.
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    stage_ = new StepStage;
    stage_->setAutoFillBackground(false);
    scroll->setWidget(stage_);
    // The scroll area takes all spare height, leaving the footer at its fixed height below.
    column->addWidget(scroll, 1);
    column->addWidget(makeFooter());

    // The view for the starting step is built and presented once the layout exists.
    stage_->present(makeStepView(step_));
}

OnboardingWindow::~OnboardingWindow()
{
    // Stops polling only if this window started it and no hide has already stopped it.
    if (polling_)
        monitor_.stopPolling();
}

QWidget* OnboardingWindow::makeFooter()
{
    auto* footer = new FooterBar;
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(28, 0, 28, 0);
    row->setSpacing(8);

    // The dot count follows allSteps, and the current dot follows the starting step's raw value.
    dots_ = new ProgressDots(rawValue(step_), int(allSteps().size()));
    row->addWidget(dots_, 0, Qt::AlignVCenter);
    row->addStretch(1);

    back_ = new StyledButton(std::make_unique<GhostButtonStyle>(), ButtonLabel::withText("Back"));
    back_->setAccessibleName("Back");
    row->addWidget(back_, 0, Qt::AlignVCenter);
    connect(back_, &StyledButton::clicked, this, [this] { back(); });

    ButtonLabel label = ButtonLabel::withText("Continue");
    label.symbol = "arrow.right";
    label.iconAfterText = true;
    label.spacing = 6;
    continue_ = new StyledButton(std::make_unique<PrimaryButtonStyle>(ControlSize::large), label);
    continue_->setAccessibleName("Continue");
    row->addWidget(continue_, 0, Qt::AlignVCenter);
    connect(continue_, &StyledButton::clicked, this, [this] { proceed(); });

    // Back is hidden on the first step; setStep repeats this rule on every change.
    back_->setVisible(step_ != allSteps().front());
    return footer;
}

QWidget* OnboardingWindow::makeStepView(Step step)
{
    // welcome, and any value the cases do not return for, falls through to a WelcomeStep.
    switch (step) {
    case Step::permissions:
        return new PermissionsStep(monitor_);
    case Step::welcome:
        break;
    }
    return new WelcomeStep;
}

QWidget* OnboardingWindow::stepView() const
{
    return stage_->current();
}

void OnboardingWindow::back()
{
    // On the first step no earlier step is found, and nothing happens.
    if (auto earlier = stepFromRawValue(rawValue(step_) - 1))
        setStep(*earlier);
}

void OnboardingWindow::proceed()
{
    if (auto later = stepFromRawValue(rawValue(step_) + 1)) {
        setStep(*later);
        return;
    }
    // Recorded first, so a main window the finish action opens is not sent back here.
    state_.completeOnboarding();
    if (onFinish_)
        onFinish_();
}

void OnboardingWindow::setStep(Step step)
{
    step_ = step;
    // The dots and Back are updated before the new view is presented; each visit builds a fresh
    // view for the step.
    dots_->setCurrent(rawValue(step));
    back_->setVisible(step != allSteps().front());
    stage_->present(makeStepView(step));
}

void OnboardingWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The guard makes repeated show events start polling only once.
    if (!polling_) {
        polling_ = true;
        monitor_.startPolling();
    }
}

void OnboardingWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A minimised window is still shown; only hiding or closing it ends the poll.
    if (event->spontaneous() || !polling_)
        return;
    polling_ = false;
    monitor_.stopPolling();
}

void OnboardingWindow::keyPressEvent(QKeyEvent* event)
{
    // Return is the default action's key, wherever the focus is.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Does the same as clicking Continue, so on the last step it finishes onboarding.
        proceed();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tw
