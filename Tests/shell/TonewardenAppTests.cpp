#include "shell/ShellFixture.h"

#include "Tonewarden/shell/StandInMainWindow.h"
#include "Tonewarden/shell/StandInOnboardingWindow.h"
#include "Tonewarden/shell/StatusBarController.h"
#include "Tonewarden/shell/TonewardenApp.h"
#include "Tonewarden/shell/TonewardenAppDelegate.h"

#include <QApplication>
#include <QEvent>

namespace tw::test {
namespace {

using Policy = TonewardenAppDelegate::ActivationPolicy;

struct TonewardenAppTest : ShellTest {
    TonewardenApp& app()
    {
        if (!app_)
            app_ = std::make_unique<TonewardenApp>(environment(), WindowFactory::standIns());
        return *app_;
    }
    // What the window system sends when a window becomes the active one.
    static void becomeKey(QWidget* window)
    {
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(window, &activate);
    }
    void TearDown() override
    {
        app_.reset();
        QApplication::setQuitOnLastWindowClosed(false);
    }
    std::unique_ptr<TonewardenApp> app_;
};

TEST_F(TonewardenAppTest, LaunchWithOnboardingDoneShowsTheMainWindowAndTheStatusItemComesNextTurn)
{
    make();
    state->completeOnboarding();
    app().launch(true);
    EXPECT_EQ(app().delegate().statusBarController(), nullptr) << "created on a later turn";
    QWidget* main = app().window("main");
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(main->windowTitle(), "tonewarden");
    EXPECT_GE(main->minimumWidth(), 1040);
    becomeKey(main);
    EXPECT_EQ(app().delegate().activationPolicy(), Policy::regular);
    turn();
    EXPECT_NE(app().delegate().statusBarController(), nullptr);
    EXPECT_TRUE(app().window("main")) << "still open";
    EXPECT_FALSE(app().delegate().applicationShouldTerminateAfterLastWindowClosed());

    main->close();
    turn();
    EXPECT_EQ(app().delegate().activationPolicy(), Policy::accessory);
    EXPECT_EQ(app().window("main"), nullptr);
}

TEST_F(TonewardenAppTest, FirstLaunchSwapsTheMainWindowForOnboardingAndFinishingComesBack)
{
    make();
    app().launch(true);
    ASSERT_NE(app().window("main"), nullptr);
    turn();
    EXPECT_EQ(app().window("main"), nullptr) << "closed on the next turn";
    EXPECT_EQ(app().window("onboarding"), nullptr);
    scheduler.advance(std::chrono::milliseconds(50));
    auto* onboarding = qobject_cast<StandInOnboardingWindow*>(app().window("onboarding"));
    ASSERT_NE(onboarding, nullptr);
    EXPECT_EQ(onboarding->windowTitle(), "Welcome to tonewarden");
    becomeKey(onboarding);
    EXPECT_EQ(app().delegate().activationPolicy(), Policy::regular);

    onboarding->advance();
    EXPECT_FALSE(state->hasCompletedOnboarding()) << "the first step only advances";
    onboarding->advance();
    EXPECT_TRUE(state->hasCompletedOnboarding());
    turn();
    EXPECT_EQ(app().window("onboarding"), nullptr);
    ASSERT_NE(app().window("main"), nullptr);
    turn();
    EXPECT_NE(app().window("main"), nullptr) << "onboarding is complete: it stays";
}

TEST_F(TonewardenAppTest, OpenRequestOpensTheMainWindowAtTheSection)
{
    make();
    state->completeOnboarding();
    app();
    notifications.postOpenMainWindow("Settings");
    auto* main = qobject_cast<StandInMainWindow*>(app().window("main"));
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->section(), "Settings");
    notifications.postOpenMainWindow("Nowhere");
    EXPECT_EQ(main->section(), "Settings");
    notifications.postOpenMainWindow("Profiles");
    EXPECT_EQ(main->section(), "Profiles");
    EXPECT_EQ(app().window("main"), main) << "brought forward, not made again";
}

TEST_F(TonewardenAppTest, TheEnvironmentsOpenWindowIsTheApplications)
{
    make();
    state->completeOnboarding();
    app();
    environment().openWindow("main");
    EXPECT_NE(app().window("main"), nullptr);
    environment().openWindow("nothing");
    EXPECT_EQ(app().window("nothing"), nullptr);
}

TEST_F(TonewardenAppTest, WithoutAStatusAreaClosingTheLastWindowQuits)
{
    make();
    state->completeOnboarding();
    app().launch(false);
    turn();
    EXPECT_EQ(app().delegate().statusBarController(), nullptr);
    EXPECT_TRUE(app().delegate().applicationShouldTerminateAfterLastWindowClosed());
    ASSERT_NE(app().window("main"), nullptr);
    EXPECT_EQ(quits, 0);
    app().window("main")->close();
    turn();
    EXPECT_EQ(quits, 1);
}

TEST_F(TonewardenAppTest, OtherWindowsLeaveThePolicyAlone)
{
    make();
    state->completeOnboarding();
    app().delegate().applicationDidFinishLaunching(true);
    QWidget other;
    other.show();
    becomeKey(&other);
    EXPECT_EQ(app().delegate().activationPolicy(), Policy::accessory);
}

} // namespace
} // namespace tw::test
