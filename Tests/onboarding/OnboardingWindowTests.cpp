// The first-run window: its steps, footer, finishing and the permission poll it keeps.
#include "OnboardingFixture.h"

#include <QApplication>

#include "Tonewarden/onboarding/OnboardingWindow.h"
#include "Tonewarden/onboarding/PermissionCard.h"
#include "Tonewarden/onboarding/PermissionsStep.h"
#include "Tonewarden/onboarding/ProgressDots.h"
#include "Tonewarden/onboarding/StepStage.h"
#include "Tonewarden/onboarding/WelcomeStep.h"
#include "Tonewarden/design/StyledButton.h"

#include "Support/qt/KeyboardWalk.h"
#include "Support/qt/ManualAnimationDriver.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <cmath>
#include <functional>

#include <gmock/gmock.h>

namespace tw::test {
namespace {

using Step = OnboardingWindow::Step;

// allSteps must list welcome and then permissions. Only the raw values 0 and 1 map to a step, so
// -1, 2 and INT32_MIN each give nullopt rather than a clamped or wrapped step.
TEST(OnboardingSteps, RawValuesAndOrder)
{
    EXPECT_EQ(OnboardingWindow::allSteps(), (std::vector<Step> { Step::welcome, Step::permissions }));
    struct Case {
        int raw;
        std::optional<Step> step;
    };
    for (auto [raw, step] : { Case { -1, std::nullopt }, Case { 0, Step::welcome }, Case { 1, Step::permissions },
             Case { 2, std::nullopt }, Case { INT32_MIN, std::nullopt } })
        EXPECT_EQ(OnboardingWindow::stepFromRawValue(raw), step) << raw;
}

TEST(OnboardingSteps, ProgressDotsMarkDoneCurrentAndAhead)
{
    using Dot = ProgressDots::Dot;
    // For a dot at index with the given current step: the kind it should have, its size, and, for
    // a white dot, its opacity. The current dot is a 22×6 pill and every other dot is 6×6.
    struct Case {
        int index, current;
        Dot dot;
        QSizeF size;
        qreal whiteOpacity; // 0: the gradient
    };
    for (const Case& c : {
             Case { 0, 0, Dot::current, { 22, 6 }, 0 },
             Case { 1, 0, Dot::ahead, { 6, 6 }, 0.15 },
             Case { 0, 1, Dot::done, { 6, 6 }, 0.35 },
             Case { 1, 1, Dot::current, { 22, 6 }, 0 },
         }) {
        SCOPED_TRACE(std::to_string(c.index) + " of current " + std::to_string(c.current));
        EXPECT_EQ(ProgressDots::kind(c.index, c.current), c.dot);
        EXPECT_EQ(ProgressDots::size(c.dot), c.size);
        // Only white dots are checked for colour. rgb() gives alpha as 0xff, so the 0xffffff mask
        // keeps just the colour bits, and the opacity is read on its own from alphaF.
        if (c.whiteOpacity > 0) {
            EXPECT_EQ(ProgressDots::fill(c.dot).rgb() & 0xffffff, 0xffffffu);
            EXPECT_NEAR(ProgressDots::fill(c.dot).alphaF(), c.whiteOpacity, 0.005);
        }
    }
}

// open() gives the finish action a callback that records whether onboarding was already marked
// complete when it ran. One entry per call shows both that the completion was written first and
// how many times finishing happened.
class OnboardingWindowTest : public OnboardingTest {
protected:
    std::unique_ptr<OnboardingWindow> open()
    {
        auto made = std::make_unique<OnboardingWindow>(*state, *monitor, [this] {
            finishedWithOnboardingComplete.push_back(state->hasCompletedOnboarding());
        });
        return made;
    }

    // isVisibleTo(&window) follows the button's own hidden state relative to the window, so the
    // answer does not depend on whether the window itself is on screen.
    static bool backShown(const OnboardingWindow& window) { return window.backButton()->isVisibleTo(&window); }

    std::vector<bool> finishedWithOnboardingComplete;
};

TEST_F(OnboardingWindowTest, IsTheFixedSizeFirstRunWindow)
{
    auto window = open();
    window->show();
    EXPECT_EQ(window->size(), QSize(640, 600));
    EXPECT_EQ(window->windowTitle(), "Welcome to tonewarden");
    EXPECT_EQ(window->objectName(), "onboarding");
    QWidget* footer = window->continueButton()->parentWidget();
    EXPECT_EQ(footer->height(), 64);
    // Mapping the footer's bottom-left point (0, 64) into the window must give y 600, the window's
    // height, so the footer sits flush with the bottom edge.
    EXPECT_EQ(footer->mapTo(window.get(), QPoint(0, footer->height())).y(), 600);
    EXPECT_EQ(window->continueButton()->label().text, "Continue");
    EXPECT_EQ(window->continueButton()->label().symbol, "arrow.right");
    EXPECT_EQ(window->backButton()->label().text, "Back");
}

TEST_F(OnboardingWindowTest, TallStepContentScrollsAboveTheFooter)
{
    auto window = open();
    window->show();
    auto* scroll = window->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // Lets the pending layout run, so the scroll bar's visibility reflects the step's real size.
    QApplication::processEvents();
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << "the welcome step fits";

    auto* tall = new QWidget;
    tall->setMinimumHeight(1200);
    window->stage()->present(tall);
    QApplication::processEvents();
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    // Content 1200 tall must be able to scroll at least until its bottom meets the bottom of the
    // viewport.
    EXPECT_GE(scroll->verticalScrollBar()->maximum(), 1200 - scroll->viewport()->height());
    QWidget* footer = window->continueButton()->parentWidget();
    EXPECT_EQ(footer->height(), 64);
    // The footer keeps its 64 pixels with its top at 536. The scroll area therefore takes the
    // shrinking, and the footer never scrolls away with the content.
    EXPECT_EQ(footer->mapTo(window.get(), QPoint(0, 0)).y(), 600 - 64);
}

TEST_F(OnboardingWindowTest, StepsInOrderWithBackOnlyAfterTheFirst)
{
    auto window = open();
    window->show();
    EXPECT_EQ(window->step(), Step::welcome);
    EXPECT_NE(qobject_cast<WelcomeStep*>(window->stepView()), nullptr);
    EXPECT_FALSE(backShown(*window));
    EXPECT_EQ(window->progressDots()->current(), 0);
    EXPECT_EQ(window->progressDots()->total(), 2);

    QTest::mouseClick(window->continueButton(), Qt::LeftButton);
    EXPECT_EQ(window->step(), Step::permissions);
    EXPECT_NE(qobject_cast<PermissionsStep*>(window->stepView()), nullptr);
    EXPECT_TRUE(backShown(*window));
    EXPECT_EQ(window->progressDots()->current(), 1);
    // Continue on a step that is not the last must not call the finish action.
    EXPECT_TRUE(finishedWithOnboardingComplete.empty());

    QTest::mouseClick(window->backButton(), Qt::LeftButton);
    EXPECT_EQ(window->step(), Step::welcome);
    EXPECT_NE(qobject_cast<WelcomeStep*>(window->stepView()), nullptr);
    EXPECT_FALSE(backShown(*window));
    EXPECT_EQ(window->progressDots()->current(), 0);

    // Back where there is no earlier step does nothing.
    window->back();
    EXPECT_EQ(window->step(), Step::welcome);
    // Stepping back never writes the completion flag.
    EXPECT_FALSE(state->hasCompletedOnboarding());
}

TEST_F(OnboardingWindowTest, ContinueOnTheLastStepCompletesOnboardingBeforeFinishingOnce)
{
    // No permission granted: finishing never waits for one.
    auto window = open();
    window->show();
    // proceed() takes the same path as a click on Continue.
    window->proceed();
    ASSERT_EQ(window->step(), Step::permissions);
    EXPECT_FALSE(state->hasCompletedOnboarding());

    QTest::mouseClick(window->continueButton(), Qt::LeftButton);
    // Exactly one call, made after the flag was set to true.
    EXPECT_EQ(finishedWithOnboardingComplete, std::vector<bool> { true });
    // The completion also reaches the stored defaults under this key.
    EXPECT_EQ(defaults.boolValue("tonewarden.onboardingCompleted"), true);
    // The window neither moves on nor closes itself: the finish action does.
    EXPECT_EQ(window->step(), Step::permissions);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(OnboardingWindowTest, ReturnTriggersContinueOnEveryStep)
{
    auto window = open();
    window->show();
    // Sent to the window itself, where no control has focus.
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_EQ(window->step(), Step::permissions);
    // Also with the focus on a button of the step.
    auto* step = qobject_cast<PermissionsStep*>(window->stepView());
    ASSERT_NE(step, nullptr);
    // Enter on the accessibility card's status control, on the last step, must finish just once,
    // like Continue.
    QTest::keyClick(step->accessibilityCard()->statusWidget(), Qt::Key_Enter);
    EXPECT_EQ(finishedWithOnboardingComplete, std::vector<bool> { true });
}

// Tab goes round each step's controls in screen order and stops nowhere else (not on the
// scroll area, an unnamed filler to assistive technology), and each stop is named.
TEST_F(OnboardingWindowTest, TabReachesEachControlOfAStepInScreenOrderAndNothingElse)
{
    struct Case {
        const char* what;
        Step step;
        bool granted;
        // Built from the window after it is opened, because the expected widgets only exist inside
        // that window.
        std::function<std::vector<QWidget*>(OnboardingWindow&)> stops;
    };
    auto footer = [](OnboardingWindow& window) {
        // On welcome the back button is hidden, so the welcome case lists continue alone.
        return std::vector<QWidget*> { window.backButton(), window.continueButton() };
    };
    for (const Case& c : {
             Case { "welcome", Step::welcome, false,
                 [](OnboardingWindow& window) { return std::vector<QWidget*> { window.continueButton() }; } },
             Case { "permissions to ask for", Step::permissions, false,
                 [&](OnboardingWindow& window) {
                     auto* step = qobject_cast<PermissionsStep*>(window.stepView());
                     std::vector<QWidget*> stops { step->accessibilityCard()->statusWidget(),
                         step->focusStatusCard()->statusWidget() };
                     for (QWidget* button : footer(window))
                         stops.push_back(button);
                     return stops;
                 } },
             Case { "permissions granted", Step::permissions, true, footer },
         }) {
        SCOPED_TRACE(c.what);
        // The permissions are set and the monitor is refreshed before the window is made, so the
        // cards are built in their final state.
        permissions.setTrusted(c.granted);
        permissions.setFocusAuthorization(c.granted ? PermissionBackend::focusAuthorized : PermissionBackend::focusNotDetermined);
        monitor->refresh();
        auto window = open();
        if (c.step != Step::welcome)
            window->proceed();
        window->show();
        // Makes the window active, so the focus moves made by the tab walk take effect.
        QApplication::setActiveWindow(window.get());
        const std::vector<QWidget*> stops = c.stops(*window);
        // The walk starts at the first expected stop. The stops it reaches must match the list
        // exactly and in order, with nothing in between.
        const std::vector<QWidget*> reached = tabWalk(stops.front(), window.get());
        EXPECT_EQ(reached, stops);
        EXPECT_THAT(misreadControls(reached, window.get()), ::testing::IsEmpty());
    }
}

TEST_F(OnboardingWindowTest, PollsPermissionsWhileShown)
{
    auto window = open();
    // Making the window does not start the poll. Showing it does.
    EXPECT_FALSE(monitor->isPolling());
    window->show();
    EXPECT_TRUE(monitor->isPolling());
    window->proceed();
    auto* step = qobject_cast<PermissionsStep*>(window->stepView());
    ASSERT_NE(step, nullptr);
    // While not trusted, the accessibility card offers its grant button.
    EXPECT_EQ(step->accessibilityCard()->statusElement(), PermissionCard::StatusElement::grantButton);

    // Granted in the system's settings: the card follows within one poll.
    permissions.setTrusted(true);
    // One poll interval on the fixture's scheduler is enough for the card to change.
    scheduler.advance(PermissionMonitor::pollInterval);
    EXPECT_EQ(step->accessibilityCard()->statusElement(), PermissionCard::StatusElement::grantedBadge);
}

TEST_F(OnboardingWindowTest, ClosingWithoutFinishingStopsThePollAndLeavesOnboardingIncomplete)
{
    struct Case {
        const char* name;
        // Each case is a way for the window to go away before finishing: closing it, hiding it, or
        // destroying it through reset().
        std::function<void(std::unique_ptr<OnboardingWindow>&)> goAway;
    };
    for (const Case& c : {
             Case { "closed", [](auto& window) { window->close(); } },
             Case { "hidden", [](auto& window) { window->hide(); } },
             Case { "destroyed", [](auto& window) { window.reset(); } },
         }) {
        SCOPED_TRACE(c.name);
        auto window = open();
        window->show();
        window->proceed();
        ASSERT_TRUE(monitor->isPolling());
        c.goAway(window);
        EXPECT_FALSE(monitor->isPolling());
        // No poll is left scheduled, so nothing fires after the window is gone.
        EXPECT_EQ(scheduler.scheduledCount(), 0u);
        EXPECT_FALSE(state->hasCompletedOnboarding());
        EXPECT_TRUE(finishedWithOnboardingComplete.empty());
        // has_value() being false means the key was never written at all, not written as false.
        EXPECT_FALSE(defaults.boolValue("tonewarden.onboardingCompleted").has_value());
    }
}

TEST_F(OnboardingWindowTest, ShownAgainPollsAgainAndStartsOver)
{
    auto window = open();
    window->show();
    window->close();
    window->show();
    // Closing stopped the poll. Showing the same window again must start it again.
    EXPECT_TRUE(monitor->isPolling());
    // A window made afresh starts at the welcome step.
    window.reset();
    auto again = open();
    EXPECT_EQ(again->step(), Step::welcome);
}

TEST_F(OnboardingWindowTest, EveryStepEntersFromTheTrailingEdgeWhicheverWayTheUserGoes)
{
    // Turns on the transitions, so a step change animates as a swap instead of happening at once.
    Transition::setEnabled(true);
    auto window = open();
    window->show();
    StepStage* stage = window->stage();
    int width = stage->width();
    ASSERT_GT(width, 0);
    // Calls proceed() and then back() straight away, so the back swap starts while the first swap
    // is still running.
    for (auto move : { &OnboardingWindow::proceed, &OnboardingWindow::back }) {
        QWidget* before = window->stepView();
        (window.get()->*move)();
        ASSERT_TRUE(stage->isSwapping());
        EXPECT_EQ(stage->leaving(), before);
        // At the start of the swap the new step stands just past the trailing edge, the old
        // one where it was; it then leaves toward the leading edge.
        EXPECT_EQ(stage->current()->x(), width);
        // Both moves start the same way: the incoming step at x equal to the stage width, and the
        // outgoing step at x 0.
        EXPECT_EQ(stage->leaving()->x(), 0);
    }
    // A swap that is cut short by another leaves only the newest step.
    EXPECT_EQ(window->step(), Step::welcome);
    // After the interrupted pair of swaps, exactly one permissions step is left as a direct child
    // of the stage.
    EXPECT_EQ(stage->findChildren<PermissionsStep*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
}

TEST_F(OnboardingWindowTest, TheStepSpringOvershootsByWhatItsDampingGives)
{
    auto window = open();
    window->show();
    StepStage* stage = window->stage();
    const int width = stage->width();
    ManualAnimationDriver driver;
    window->proceed();
    int deepest = width;
    // Moves time forward 2 ms at a time, for at most 700 ms, until the swap ends, tracking the
    // lowest x the incoming step reaches.
    for (int elapsed = 0; elapsed < 700 && stage->isSwapping(); elapsed += 2) {
        driver.advance(2);
        // Only positions taken while the swap is still running are counted, since the last advance
        // may end it.
        if (stage->isSwapping())
            deepest = std::min(deepest, stage->current()->x());
    }
    EXPECT_FALSE(stage->isSwapping());
    EXPECT_EQ(stage->current()->x(), 0);
    // A spring of damping fraction z passes its target by e^(-pi z / sqrt(1 - z^2)) of the way:
    // 0.50 % at the window's 0.86, 0.63 % at the look's usual 0.85.
    const double damping = 0.86;
    // Worked: sqrt(1 - 0.86²) = sqrt(0.2604) ≈ 0.510, and π·0.86 ≈ 2.702, so the exponent is ≈
    // -5.29 and the overshoot is ≈ 0.0050. On a stage 640 wide, the deepest x should be about
    // -3.2, within half a pixel.
    const double overshoot = std::exp(-M_PI * damping / std::sqrt(1 - damping * damping));
    EXPECT_NEAR(deepest, -width * overshoot, 0.5) << "on a stage " << width << " wide";
}

} // namespace
} // namespace tw::test
