/*
 * Shows a two-step first-run window whose title, body and button label are swapped by showStep()
 * as step_ moves from 0 to lastStep. The continue button calls advance(), which moves to the next
 * step. On the last step it instead marks onboarding complete in the shared state and calls the
 * finish callback. finished_ keeps both from happening again on further presses.
 */
#include "Support/windows/StandInOnboardingWindow.h"

#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/PrimaryButtonStyle.h"
#include "Tonewarden/shell/ShellEnvironment.h"
#include "Tonewarden/design/StyledButton.h"
#include "Tonewarden/design/TextLabel.h"
#include "Tonewarden/design/Wordmark.h"
#include "Tonewarden/state/AppState.h"

#include <QPainter>
#include <QVBoxLayout>

namespace tw::test {

namespace {
    // Index of the final step; showStep() treats every non-zero step as this one.
    constexpr int lastStep = 1;
}

StandInOnboardingWindow::StandInOnboardingWindow(ShellEnvironment& environment, std::function<void()> onFinish,
    QWidget* parent)
    : QWidget(parent, Qt::Window)
    , env_(environment)
    , onFinish_(std::move(onFinish))
{
    setWindowTitle("Welcome to tonewarden");
    // Unlike the main window, this one cannot be resized.
    setFixedSize(windowWidth, windowHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(int(Spacing::xxl), int(Spacing::xxl), int(Spacing::xxl), int(Spacing::xxl));
    layout->setSpacing(int(Spacing::m));
    layout->addStretch(1);
    layout->addWidget(new Wordmark(28, Color::textPrimary(), this), 0, Qt::AlignHCenter);
    title_ = new TextLabel(QString(), Font::displayM(), Color::textPrimary(), this);
    layout->addWidget(title_, 0, Qt::AlignHCenter);
    body_ = new TextLabel(QString(), Font::bodyText(), Color::textSecondary(), this);
    layout->addWidget(body_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    continue_ = new StyledButton(std::make_unique<PrimaryButtonStyle>(), ButtonLabel::withText("Continue"), this);
    connect(continue_, &StyledButton::clicked, this, &StandInOnboardingWindow::advance);
    layout->addWidget(continue_, 0, Qt::AlignHCenter);
    // Fills the labels for step 0, which the constructor created empty.
    showStep();
}

void StandInOnboardingWindow::advance()
{
    if (step_ < lastStep) {
        ++step_;
        showStep();
        return;
    }
    // Repeated presses on the last step return here, so completeOnboarding() and onFinish_ run at
    // most once.
    if (finished_)
        return;
    finished_ = true;
    env_.state.completeOnboarding();
    // An empty callback is allowed; completion is still recorded.
    if (onFinish_)
        onFinish_();
}

void StandInOnboardingWindow::showStep()
{
    if (step_ == 0) {
        title_->setFullText("Every app gets a volume of its own.");
        body_->setFullText("Lower, mute or re-route any application from the status area.");
        continue_->setLabel(ButtonLabel::withText("Continue"));
    } else {
        title_->setFullText("Permissions");
        body_->setFullText("Nothing more is needed on this desktop.");
        continue_->setLabel(ButtonLabel::withText("Get Started"));
    }
}

void StandInOnboardingWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Color::canvasBG());
}

} // namespace tw::test
