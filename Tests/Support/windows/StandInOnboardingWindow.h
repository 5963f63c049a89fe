#pragma once

#include <QWidget>

#include <functional>

namespace tw {
class StyledButton;
class TextLabel;
struct ShellEnvironment;
}

namespace tw::test {

// A plain first-run window with a welcome step and a permissions step, for the shell's tests.
// Moving on from the last step records that onboarding is complete and then calls `onFinish`,
// once. Main thread only.
class StandInOnboardingWindow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int windowWidth = 640;
    static constexpr int windowHeight = 600;

    StandInOnboardingWindow(ShellEnvironment& environment, std::function<void()> onFinish, QWidget* parent = nullptr);

    int step() const { return step_; }
    StyledButton* continueButton() const { return continue_; }
    // What the continue button does: the next step, or finishing on the last.
    void advance();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showStep();

    ShellEnvironment& env_;
    std::function<void()> onFinish_;
    int step_ = 0;
    bool finished_ = false;
    TextLabel* title_;
    TextLabel* body_;
    StyledButton* continue_;
};

} // namespace tw::test
