#include "shell/ShellFixture.h"

#include "Support/windows/StandInMainWindow.h"
#include "Support/windows/StandInOnboardingWindow.h"
#include "Support/windows/StandInWindows.h"
#include "Tonewarden/shell/Popover.h"
#include "Tonewarden/shell/StatusBarController.h"
#include "Tonewarden/shell/TonewardenApp.h"
#include "Tonewarden/shell/TonewardenAppDelegate.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

namespace tw::test {
namespace {

using Policy = TonewardenAppDelegate::ActivationPolicy;

struct TonewardenAppTest : ShellTest {
    // The app is built on first use, so a test can call make() and set state before construction;
    // later calls return the same instance.
    TonewardenApp& app()
    {
        if (!app_)
            app_ = std::make_unique<TonewardenApp>(environment(), standInWindows());
        return *app_;
    }
    // What the window system sends when a window becomes the active one.
    static void becomeKey(QWidget* window)
    {
        // The event is sent straight to the widget, so the delegate sees the activation without a
        // window manager having to focus anything.
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(window, &activate);
    }
    void TearDown() override
    {
        // The app is destroyed here, before the fixture it was built from is torn down.
        app_.reset();
        // Qt's quit-on-last-window-closed flag is set back to false, whatever a test's launch left
        // it at.
        QApplication::setQuitOnLastWindowClosed(false);
    }
    std::unique_ptr<TonewardenApp> app_;
};

TEST_F(TonewardenAppTest, LaunchWithOnboardingDoneShowsTheMainWindowAndTheStatusItemComesNextTurn)
{
    make();
    state->completeOnboarding();
    app().launch(true);
    // Right after launch there is no status item yet; it appears only after the turn() below.
    EXPECT_EQ(app().delegate().statusBarController(), nullptr) << "created on a later turn";
    QWidget* main = app().window("main");
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(main->windowTitle(), "tonewarden");
    EXPECT_GE(main->minimumWidth(), 1040);
    becomeKey(main);
    // Activating the main window makes the policy regular; closing it returns it to accessory once
    // a turn has run.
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
    // With onboarding not done, the main window shown at launch closes on the next turn. The
    // onboarding window opens only after 50 ms of virtual time.
    turn();
    EXPECT_EQ(app().window("main"), nullptr) << "closed on the next turn";
    EXPECT_EQ(app().window("onboarding"), nullptr);
    scheduler.advance(std::chrono::milliseconds(50));
    auto* onboarding = qobject_cast<StandInOnboardingWindow*>(app().window("onboarding"));
    ASSERT_NE(onboarding, nullptr);
    EXPECT_EQ(onboarding->windowTitle(), "Welcome to tonewarden");
    becomeKey(onboarding);
    EXPECT_EQ(app().delegate().activationPolicy(), Policy::regular);

    // Onboarding has two steps: only the second advance marks it complete.
    onboarding->advance();
    EXPECT_FALSE(state->hasCompletedOnboarding()) << "the first step only advances";
    onboarding->advance();
    EXPECT_TRUE(state->hasCompletedOnboarding());
    // One turn swaps onboarding for main. A second turn shows that main is not closed again the
    // way it was at launch.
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
    // The app is built only so that its notification handling is in place; there is no launch.
    app();
    notifications.postOpenMainWindow("Settings");
    auto* main = qobject_cast<StandInMainWindow*>(app().window("main"));
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->section(), "Settings");
    // An unknown section leaves the section already shown.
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
    // The environment's openWindow reaches the app's own windows; an id it doesn't know opens
    // nothing.
    environment().openWindow("main");
    EXPECT_NE(app().window("main"), nullptr);
    environment().openWindow("nothing");
    EXPECT_EQ(app().window("nothing"), nullptr);
}

TEST_F(TonewardenAppTest, WithoutAStatusAreaClosingTheLastWindowQuits)
{
    make();
    state->completeOnboarding();
    // Launching without a status area creates no controller and lets closing the last window quit,
    // which the fixture counts in quits.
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

// Ctrl+0 as the window system delivers it to the active window.
void pressWindowShortcut(QWidget* window)
{
    // The window is really activated here, unlike with becomeKey, because the key press goes to
    // the active window.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_0, Qt::ControlModifier);
}

TEST_F(TonewardenAppTest, TheMainWindowCarriesBothCommandsAndEveryWindowAnswersCtrl0)
{
    make();
    state->completeOnboarding();
    app().launch(true);
    turn();
    QWidget* main = app().window("main");
    ASSERT_NE(main, nullptr);
    // The main window carries exactly the app's command list, which includes the window command.
    EXPECT_EQ(main->actions(), app().commands());
    QAction* command = app().windowCommand();
    EXPECT_EQ(command->text(), "tonewarden Window");
    EXPECT_EQ(command->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_0));

    // The main window closed, the popover is the only window: Ctrl+0 there brings it back.
    main->close();
    turn();
    ASSERT_EQ(app().window("main"), nullptr);
    Popover* popover = app().delegate().statusBarController()->popover();
    // The popover has to be shown before it can be activated and receive the shortcut.
    popover->showAt(QRect(100, 100, 1, 1));
    EXPECT_TRUE(popover->actions().contains(command));
    pressWindowShortcut(popover);
    EXPECT_NE(app().window("main"), nullptr);
    popover->hide();

    // The About panel, a window of its own.
    app().window("main")->close();
    turn();
    TonewardenAppDelegate::showAboutPanel();
    QMessageBox* about = nullptr;
    // The panel is found as the visible message box among the top-level widgets.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible())
            about = box;
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->actions().contains(command));
    pressWindowShortcut(about);
    EXPECT_NE(app().window("main"), nullptr);
    about->close();
}

TEST_F(TonewardenAppTest, Ctrl0FromOnboardingOpensTheMainWindow)
{
    make();
    app().launch(true);
    turn();
    scheduler.advance(std::chrono::milliseconds(50));
    QWidget* onboarding = app().window("onboarding");
    ASSERT_NE(onboarding, nullptr);
    ASSERT_EQ(app().window("main"), nullptr);
    pressWindowShortcut(onboarding);
    EXPECT_NE(app().window("main"), nullptr) << "opened; with onboarding not done it gives way again next turn";
}

TEST_F(TonewardenAppTest, OtherWindowsLeaveThePolicyAlone)
{
    make();
    state->completeOnboarding();
    // The delegate is started directly. Activating a plain widget that isn't one of the app's
    // windows keeps the accessory policy.
    app().delegate().applicationDidFinishLaunching(true);
    QWidget other;
    other.show();
    becomeKey(&other);
    EXPECT_EQ(app().delegate().activationPolicy(), Policy::accessory);
}

// Every About panel that exists, shown or not.
std::vector<QMessageBox*> aboutPanels()
{
    // Panels are matched by title and include hidden ones, so a panel that was never freed would
    // be counted.
    std::vector<QMessageBox*> out;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(window); box && box->windowTitle() == "About tonewarden")
            out.push_back(box);
    return out;
}

TEST(AboutPanel, IsOnePanelThatALaterRequestBringsForward)
{
    TonewardenAppDelegate::showAboutPanel();
    ASSERT_EQ(aboutPanels().size(), 1u);
    // The QPointer goes null once the panel is deleted, which the check after the close relies on.
    QPointer<QMessageBox> about = aboutPanels().front();
    EXPECT_TRUE(about->isVisible());

    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

    TonewardenAppDelegate::showAboutPanel();
    EXPECT_EQ(aboutPanels(), std::vector<QMessageBox*> { about.data() }) << "the same panel, not a second one";
    EXPECT_TRUE(QTest::qWaitForWindowActive(about.data())) << "brought forward";

    about->close();
    // Deletions deferred with deleteLater run only when posted events are processed, and no event
    // loop runs here, so they are flushed by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(about.isNull()) << "a closed panel is freed";
    TonewardenAppDelegate::showAboutPanel();
    ASSERT_EQ(aboutPanels().size(), 1u);
    EXPECT_TRUE(aboutPanels().front()->isVisible());
    // The last panel is closed and freed so that it doesn't show up in later tests' window lists.
    aboutPanels().front()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
} // namespace tw::test
