// The first launch end to end: the application's windows with the real first-run window.
#include "shell/ShellFixture.h"

#include "Support/windows/StandInWindows.h"

#include "Platform/simulated/SimulatedPermissionBackend.h"
#include "Tonewarden/app/AppWindows.h"
#include "Tonewarden/integrations/PermissionMonitor.h"
#include "Tonewarden/onboarding/OnboardingWindow.h"
#include "Tonewarden/design/StyledButton.h"
#include "Tonewarden/shell/TonewardenApp.h"

#include <QApplication>
#include <QTest>

namespace tw::test {
namespace {

struct FirstLaunchTest : ShellTest {
    SimulatedPermissionBackend permissions;
    RecordingUrlOpener settingsPanes;
    PermissionMonitor monitor { permissions, settingsPanes, scheduler.main(), scheduler };
    std::unique_ptr<TonewardenApp> app;

    // Starts the application over the state as the settings have it now.
    void launch()
    {
        WindowFactory windows = standInWindows();
        windows.makeOnboardingWindow = AppWindows::onboardingWindow(monitor);
        app = std::make_unique<TonewardenApp>(environment(), std::move(windows));
        app->launch(true);
    }

    // Quits and starts again over the same settings.
    void restart()
    {
        app.reset();
        env.reset();
        make();
        launch();
    }

    void TearDown() override
    {
        app.reset();
        // A window closed with the application is deleted later; its onboarding steps watch
        // the permission monitor, which goes with this fixture.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::setQuitOnLastWindowClosed(false);
    }

    // Long enough for anything the launch delays.
    void settle()
    {
        turn();
        scheduler.advance(std::chrono::seconds(1));
    }
};

TEST_F(FirstLaunchTest, EmptySettingsLeadThroughOnboardingToTheMainWindowAndNotAgain)
{
    make();
    ASSERT_FALSE(state->hasCompletedOnboarding());
    launch();
    turn();
    EXPECT_EQ(app->window("main"), nullptr) << "the main window does not stay open";
    scheduler.advance(std::chrono::milliseconds(50));
    auto* onboarding = qobject_cast<OnboardingWindow*>(app->window("onboarding"));
    ASSERT_NE(onboarding, nullptr);
    EXPECT_TRUE(onboarding->isVisible());
    EXPECT_EQ(onboarding->step(), OnboardingWindow::Step::welcome);
    EXPECT_TRUE(monitor.isPolling());
    settle();
    EXPECT_EQ(app->window("main"), nullptr);

    QTest::mouseClick(onboarding->continueButton(), Qt::LeftButton);
    QTest::mouseClick(onboarding->continueButton(), Qt::LeftButton);
    EXPECT_TRUE(state->hasCompletedOnboarding());
    EXPECT_EQ(defaults.boolValue("tonewarden.onboardingCompleted"), true);
    settle();
    EXPECT_EQ(app->window("onboarding"), nullptr);
    QWidget* main = app->window("main");
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(monitor.isPolling()) << "the first-run window went away";

    restart();
    settle();
    EXPECT_EQ(app->window("onboarding"), nullptr) << "onboarding is not shown again";
    EXPECT_NE(app->window("main"), nullptr);
}

TEST_F(FirstLaunchTest, ClosingOnboardingUnfinishedBringsItBackWithTheMainWindow)
{
    make();
    launch();
    settle();
    QWidget* onboarding = app->window("onboarding");
    ASSERT_NE(onboarding, nullptr);
    onboarding->close();
    settle();
    EXPECT_FALSE(state->hasCompletedOnboarding());
    EXPECT_FALSE(monitor.isPolling());

    app->openWindow("main");
    settle();
    EXPECT_EQ(app->window("main"), nullptr);
    EXPECT_NE(qobject_cast<OnboardingWindow*>(app->window("onboarding")), nullptr);
}

} // namespace
} // namespace tw::test
