#include "Tonewarden/app/AppRuntime.h"
#include "Tonewarden/app/AppWindows.h"
#include "Tonewarden/mainwindow/MainWindow.h"
#include "Tonewarden/mainwindow/Sidebar.h"
#include "Tonewarden/design/ChoiceMenu.h"
#include "Tonewarden/design/StyledButton.h"
#include "Tonewarden/shell/Popover.h"
#include "Tonewarden/shell/InterfaceFlags.h"
#include "Tonewarden/shell/ShellNotifications.h"
#include "Tonewarden/app/PlatformServices.h"
#include "Tonewarden/app/ShellRuntime.h"
#include "Tonewarden/app/SingleInstance.h"

#include "Support/ManualScheduler.h"
#include "Support/qt/KeyboardWalk.h"
#include "Support/windows/StandInWindows.h"

#include <gmock/gmock.h>

#include <QAccessible>
#include <QMenu>
#include <QSignalSpy>
#include <QWidget>

#include <unistd.h>

namespace tw::test {
namespace {

struct ShellRuntimeTest : testing::Test {
    ShellRuntimeTest()
    {
        auto main = std::make_unique<ManualExecutor>();
        // The scheduler is given the executor by reference before ownership moves into the
        // platform; the object itself does not move, so the reference stays valid.
        auto scheduler = std::make_unique<ManualScheduler>(*main);
        auto clock = std::make_unique<ManualClock>();
        platform = makeSimulatedPlatform(std::move(main), std::move(scheduler), std::move(clock));
        runtime = std::make_unique<AppRuntime>(platform, AppRuntime::Options { false });
        shell = std::make_unique<ShellRuntime>(*runtime, standInWindows());
    }
    AppState& state() { return runtime->state(); }

    PlatformServices platform;
    std::unique_ptr<AppRuntime> runtime;
    std::unique_ptr<ShellRuntime> shell;
};

TEST_F(ShellRuntimeTest, ASecondLaunchHandsOffAndTheFirstOpensItsMainWindow)
{
    // Completed first so that opening "main" shows the main window rather than onboarding.
    state().completeOnboarding();
    // The process id keeps concurrent test runs from sharing one socket name.
    const QString name = QStringLiteral("tonewarden-test-%1-shell").arg(::getpid());
    SingleInstance first(name);
    ASSERT_TRUE(first.listen());
    // Connects the first instance's show requests to the shell, which opens the main window.
    shell->answer(first);
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    SingleInstance second(name);
    EXPECT_TRUE(second.handOffToRunningInstance());
    // Spins the event loop for up to 2000 ms until the request arrives.
    ASSERT_TRUE(shown.wait(2000));
    QWidget* main = shell->app().window("main");
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->isVisible());
    delete main;
}

TEST_F(ShellRuntimeTest, TheEnvironmentCarriesTheSettingsAndTheApplication)
{
    ShellEnvironment& env = shell->environment();
    EXPECT_TRUE(env.simulatedAudio);
    EXPECT_EQ(env.links.downloadURL(), std::optional<std::string>("https://tonewarden.example/download"));
    env.flags.setShowDuckBanner(false);
    // The flag is written through to the platform defaults under "showDuckBanner".
    EXPECT_EQ(platform.defaults->boolValue("showDuckBanner"), std::optional<bool>(false));
    state().completeOnboarding();
    env.openWindow("main");
    EXPECT_NE(shell->app().window("main"), nullptr);
}

// A screen reader takes a window's title from its frame: each of the program's windows is one,
// named by its title (the popover's too, a popup or, on Wayland, a window).
TEST_F(ShellRuntimeTest, EveryWindowIsAFrameNamedByItsTitle)
{
    AppWindows windows(*runtime, shell->environment());
    WindowFactory factory = windows.factory();
    std::unique_ptr<QWidget> main(factory.makeMainWindow(shell->environment(), QString()));
    std::unique_ptr<QWidget> onboarding(factory.makeOnboardingWindow(shell->environment(), [] {}));
    Popover popup(shell->environment(), Popover::Kind::popup);
    Popover window(shell->environment(), Popover::Kind::window);
    // The casts give the initializer list one element type.
    for (QWidget* shown : { main.get(), onboarding.get(), static_cast<QWidget*>(&popup), static_cast<QWidget*>(&window) }) {
        SCOPED_TRACE(shown->metaObject()->className());
        QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(shown);
        EXPECT_EQ(frame->role(), QAccessible::Window);
        EXPECT_FALSE(shown->windowTitle().isEmpty());
        EXPECT_EQ(frame->text(QAccessible::Name), shown->windowTitle());
    }
}

TEST_F(ShellRuntimeTest, TheRealMainWindowOpensAtTheRequestedSectionAndSharesTheFlags)
{
    AppWindows windows(*runtime, shell->environment());
    shell->app().setWindowFactory(windows.factory());
    state().completeOnboarding();
    shell->environment().notifications.postOpenMainWindow("Settings");
    auto* main = qobject_cast<MainWindow*>(shell->app().window("main"));
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->section(), MainWindowSection::settings);
    EXPECT_TRUE(main->sidebar()->showsSimulatedTag()) << "the runtime runs on the simulated audio system";
    // The program's commands sit in the window's primary menu.
    EXPECT_TRUE(main->sidebar()->menuButton()->isVisibleTo(main));
    // The caller owns the returned menu, which unique_ptr deletes.
    std::unique_ptr<QMenu> menu(main->primaryMenu(nullptr));
    QStringList items;
    for (QAction* action : menu->actions())
        items << action->text() + " " + action->shortcut().toString();
    EXPECT_EQ(items, QStringList({ "About tonewarden ", "tonewarden Window Ctrl+0" }));
    EXPECT_THAT(misreadControls({}, main), testing::IsEmpty()) << "the menu button among the rest, read once";
    // A second request to an open main window switches its section without opening another window.
    shell->environment().notifications.postOpenMainWindow("Profiles");
    EXPECT_EQ(main->section(), MainWindowSection::profiles);

    ShellLink& link = windows.mainWindowContext().shell;
    // The main window's link writes into the same flags the shell reads.
    link.setFlag(InterfaceFlags::showDuckBannerKey, false);
    EXPECT_FALSE(shell->flags().showDuckBanner());
    EXPECT_EQ(link.webPage(), "https://tonewarden.example");
    delete main;
}

} // namespace
} // namespace tw::test
