#pragma once

#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace tw {

class AppState;
class PermissionMonitor;
class ProgressDots;
class StepStage;
class StyledButton;

// The first-run window ("Welcome to tonewarden", 640 x 600): the welcome step and the
// permissions step above a fixed footer with progress dots, "Back" and "Continue".
// "Continue" on the last step records that onboarding is complete and then runs the finish
// action its builder passed in; that action, not this window, moves the user on (the window
// never closes itself). While shown it keeps the permission monitor polling, so the
// permission cards follow changes made in the system's settings; once hidden or closed the
// poll stops, for every user of the monitor. Closing it any other way leaves onboarding
// incomplete.
//
// Threads: main thread only. The finish action runs inside the button's click: it may close
// the window or delete it later, but must not delete it at once.
class OnboardingWindow final : public QWidget {
    Q_OBJECT
public:
    enum class Step : int { welcome = 0, permissions = 1 };
    // Every step, in the order shown.
    static const std::vector<Step>& allSteps();
    // The step with that raw value; nullopt for any other integer.
    static std::optional<Step> stepFromRawValue(int rawValue);

    static constexpr QSize windowSize { 640, 600 };
    static constexpr int footerHeight = 64;
    static constexpr const char* identifier = "onboarding";
    static constexpr const char* title = "Welcome to tonewarden";

    // `state` and `monitor` must outlive the window.
    OnboardingWindow(AppState& state, PermissionMonitor& monitor, std::function<void()> onFinish,
        Step step = Step::welcome, QWidget* parent = nullptr);
    ~OnboardingWindow() override;

    Step step() const { return step_; }
    // The view of the current step (a WelcomeStep or a PermissionsStep).
    QWidget* stepView() const;

    // The footer's two button actions.
    void back();
    void proceed();

    StyledButton* backButton() const { return back_; }
    StyledButton* continueButton() const { return continue_; }
    ProgressDots* progressDots() const { return dots_; }
    StepStage* stage() const { return stage_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setStep(Step step);
    QWidget* makeStepView(Step step);
    QWidget* makeFooter();

    AppState& state_;
    PermissionMonitor& monitor_;
    std::function<void()> onFinish_;
    Step step_;
    StepStage* stage_ = nullptr;
    ProgressDots* dots_ = nullptr;
    StyledButton* back_ = nullptr;
    StyledButton* continue_ = nullptr;
    // Whether this window started the poll it must stop.
    bool polling_ = false;
};

} // namespace tw
