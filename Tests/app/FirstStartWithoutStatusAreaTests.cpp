// The first start on a desktop without a status area (no StatusNotifier host, no tray): the
// window hand-off from the main window to onboarding must not end the program. In process over
// the shell fixture, and once with the real program on a private session bus (and the private
// virtual display when scripts/test provides one).
#include "shell/ShellFixture.h"

#include "Support/windows/StandInWindows.h"

#include "Tonewarden/shell/TonewardenApp.h"
#include "Tonewarden/shell/TonewardenAppDelegate.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace tw::test {
namespace {

struct NoStatusAreaTest : ShellTest {
    std::unique_ptr<TonewardenApp> app;

    void TearDown() override { app.reset(); }

    void settle()
    {
        turn();
        scheduler.advance(std::chrono::seconds(1));
    }
};

TEST_F(NoStatusAreaTest, OnboardingStaysContinueOpensTheMainWindowAndClosingItQuits)
{
    make();
    app = std::make_unique<TonewardenApp>(environment(), standInWindows());
    app->launch(false);
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed()) << "Qt's rule would quit in the hand-off gap";
    turn();
    EXPECT_EQ(app->window("main"), nullptr);
    scheduler.advance(std::chrono::milliseconds(25));
    turn();
    EXPECT_EQ(quits, 0) << "no window is open between the two, and that is no reason to quit";
    settle();
    QWidget* onboarding = app->window("onboarding");
    ASSERT_NE(onboarding, nullptr);
    EXPECT_TRUE(onboarding->isVisible());
    EXPECT_EQ(quits, 0);

    state->completeOnboarding();
    app->finishOnboarding();
    settle();
    QWidget* main = app->window("main");
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(quits, 0) << "onboarding closing while the main window opens";

    main->close();
    settle();
    EXPECT_EQ(quits, 1) << "the user closed the last window";
}

TEST_F(NoStatusAreaTest, WithAStatusAreaClosingEveryWindowKeepsTheProgram)
{
    make();
    state->completeOnboarding();
    app = std::make_unique<TonewardenApp>(environment(), standInWindows());
    app->launch(true);
    settle();
    ASSERT_NE(app->window("main"), nullptr);
    app->window("main")->close();
    settle();
    EXPECT_EQ(quits, 0);
}

// A private session bus with nobody serving the status area on it; empty when dbus-daemon is
// missing (the program then has no bus at all, which has no status area either).
struct PrivateBus {
    QProcess daemon;
    QString address;

    PrivateBus()
    {
        daemon.start("dbus-daemon", { "--session", "--nofork", "--print-address=1" });
        if (!daemon.waitForStarted(5000))
            return;
        if (!QTest::qWaitFor([&] { return daemon.canReadLine(); }, 5000))
            return;
        address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        daemon.terminate();
        daemon.waitForFinished(5000);
    }
};

struct FirstStartCase {
    const char* name;
    const char* settingsFile; // the defaults file's text; null: none
};

class RealProgramWithoutStatusArea : public ::testing::TestWithParam<FirstStartCase> {};

TEST_P(RealProgramWithoutStatusArea, KeepsRunningWithTheOnboardingWindowShown)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QDir root(home.path());
    for (const char* folder : { "config/tonewarden", "runtime", "state", "data", "tmp" })
        ASSERT_TRUE(root.mkpath(folder));
    QFile::setPermissions(root.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (const char* text = GetParam().settingsFile) {
        QFile file(root.filePath("config/tonewarden/defaults.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    PrivateBus bus;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", root.filePath("config"));
    environment.insert("XDG_RUNTIME_DIR", root.filePath("runtime"));
    environment.insert("XDG_STATE_HOME", root.filePath("state"));
    environment.insert("XDG_DATA_HOME", root.filePath("data"));
    // The one-instance socket lives in the temporary folder: a Tonewarden the user runs is not asked.
    environment.insert("TMPDIR", root.filePath("tmp"));
    environment.insert("TONEWARDEN_AUDIO", "simulated");
    environment.insert("TONEWARDEN_LOG", "stderr");
    if (bus.address.isEmpty())
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
    else
        environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address);
    const QString display = qEnvironmentVariable("TONEWARDEN_TEST_DISPLAY");
    if (display.isEmpty()) {
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    } else {
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("DISPLAY", display);
    }
    environment.remove("WAYLAND_DISPLAY");

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(TONEWARDEN_APP_PATH, {});
    ASSERT_TRUE(program.waitForStarted(5000));
    QString log;
    auto said = [&](const QString& text) {
        log += QString::fromUtf8(program.readAll());
        return log.contains(text);
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return said("window onboarding opened") || program.state() != QProcess::Running; }, 15000));
    // The hand-off is 0.05 s; a program that quits in it has long gone by then.
    EXPECT_FALSE(program.waitForFinished(1500)) << "exited with " << program.exitCode() << "\n" << log.toStdString();
    EXPECT_EQ(program.state(), QProcess::Running);
    EXPECT_TRUE(said("window onboarding opened")) << log.toStdString();
    EXPECT_FALSE(said("the last window closed")) << log.toStdString();

    program.terminate();
    EXPECT_TRUE(program.waitForFinished(10000));
}

INSTANTIATE_TEST_SUITE_P(FirstStart, RealProgramWithoutStatusArea,
    ::testing::Values(FirstStartCase { "NoSettings", nullptr }, FirstStartCase { "CorruptSettings", "{ not json" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tw::test
