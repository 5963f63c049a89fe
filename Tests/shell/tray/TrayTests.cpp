// The status item on a real (virtual) display with tools/trayhost as the status area. Needs
// the private display and session bus scripts/test provides (TONEWARDEN_TEST_DISPLAY,
// DBUS_SESSION_BUS_ADDRESS); skipped without them.
#include "Platform/linux/QtMainExecutor.h"
#include "Platform/linux/QtScheduler.h"
#include "Tonewarden/app/AppRuntime.h"
#include "Tonewarden/app/PlatformServices.h"
#include "Tonewarden/app/ShellRuntime.h"
#include "Tonewarden/design/ApplicationLook.h"
#include "Tonewarden/shell/Popover.h"
#include "Tonewarden/shell/StatusBarController.h"

#include <gmock/gmock.h>

#include <QApplication>
#include <QProcess>
#include <QTest>

#include <cstring>

namespace tw {
namespace {

bool haveVirtualDisplay()
{
    return !qEnvironmentVariableIsEmpty("TONEWARDEN_TEST_DISPLAY") && !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
}

// Waits, running the event loop, until the host has printed a line starting with `prefix`.
bool hostSaid(QProcess& host, QString& output, const QString& prefix, int timeoutMillis)
{
    return QTest::qWaitFor([&] {
        output += QString::fromUtf8(host.readAllStandardOutput());
        for (const QString& line : output.split('\n'))
            if (line.startsWith(prefix))
                return true;
        return false;
    }, timeoutMillis);
}

TEST(StatusItemOnAVirtualDisplay, RegistersWithTheHostAndItsActivationOpensThePopover)
{
    if (!haveVirtualDisplay())
        GTEST_SKIP() << "no private virtual display and session bus (run through scripts/test)";

    QProcess host;
    host.start(TRAYHOST_PATH, { "--activate", "100" });
    ASSERT_TRUE(host.waitForStarted(5000));
    QString output;
    ASSERT_TRUE(hostSaid(host, output, "trayhost ready", 10000)) << output.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 5000));

    PlatformServices platform = makeSimulatedPlatform(std::make_unique<QtMainExecutor>(), std::make_unique<QtScheduler>(),
        std::make_unique<SystemClock>());
    AppRuntime runtime(platform, AppRuntime::Options { false });
    ShellRuntime shell(runtime);
    StatusBarController controller(shell.environment());

    EXPECT_TRUE(hostSaid(host, output, "registered ", 10000)) << output.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.popover()->isVisible(); }, 10000)) << output.toStdString();
    EXPECT_TRUE(hostSaid(host, output, "activated ", 10000)) << output.toStdString();

    controller.popover()->hide();
    host.terminate();
    host.waitForFinished(5000);
}

} // namespace
} // namespace tw

int main(int argc, char** argv)
{
    ::testing::InitGoogleMock(&argc, argv);
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    if (!listing && tw::haveVirtualDisplay()) {
        qputenv("DISPLAY", qgetenv("TONEWARDEN_TEST_DISPLAY"));
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qputenv("QT_SCALE_FACTOR", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tonewarden");
    tw::ApplicationLook::apply(app);
    return RUN_ALL_TESTS();
}
