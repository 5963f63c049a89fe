#include "Tonewarden/app/PreviewState.h"
#include "Tonewarden/app/ShellRuntime.h"
#include "Tonewarden/app/SingleInstance.h"

#include "Platform/simulated/MemoryDefaults.h"
#include "Platform/simulated/RecordingUrlOpener.h"
#include "Platform/simulated/SimulatedApplicationCatalog.h"
#include "Platform/simulated/SimulatedScriptHost.h"
#include "Platform/simulated/SimulatedWorkspace.h"
#include "Support/ManualScheduler.h"

#include <gmock/gmock.h>

#include <QSignalSpy>
#include <QWidget>

#include <unistd.h>

namespace tw::test {
namespace {

struct ShellRuntimeTest : testing::Test {
    ManualScheduler scheduler;
    MemoryDefaults defaults;
    RecordingUrlOpener urls;
    SimulatedWorkspace workspace;
    SimulatedApplicationCatalog catalog;
    SimulatedScriptHost scripts;
    ManualExecutor background;
    PreviewState preview { scheduler.main(), scheduler, defaults, scheduler.clock() };
    ShellRuntime shell { { preview.state(), scheduler.main(), scheduler, defaults, urls, workspace, catalog, scripts,
        background, true } };
};

TEST_F(ShellRuntimeTest, ASecondLaunchHandsOffAndTheFirstOpensItsMainWindow)
{
    preview.state().completeOnboarding();
    const QString name = QStringLiteral("tonewarden-test-%1-shell").arg(::getpid());
    SingleInstance first(name);
    ASSERT_TRUE(first.listen());
    shell.answer(first);
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    SingleInstance second(name);
    EXPECT_TRUE(second.handOffToRunningInstance());
    ASSERT_TRUE(shown.wait(2000));
    QWidget* main = shell.app().window("main");
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->isVisible());
    delete main;
}

TEST_F(ShellRuntimeTest, TheEnvironmentCarriesTheSettingsAndTheApplication)
{
    ShellEnvironment& env = shell.environment();
    EXPECT_TRUE(env.simulatedAudio);
    EXPECT_EQ(env.links.downloadURL(), std::optional<std::string>("https://tonewarden.example/download"));
    env.flags.setShowDuckBanner(false);
    EXPECT_EQ(defaults.boolValue("showDuckBanner"), std::optional<bool>(false));
    preview.state().completeOnboarding();
    env.openWindow("main");
    EXPECT_NE(shell.app().window("main"), nullptr);
}

} // namespace
} // namespace tw::test
