// The status item on a real (virtual) display with tools/trayhost as the status area. Needs
// the private display and session bus scripts/test provides (TONEWARDEN_TEST_DISPLAY,
// DBUS_SESSION_BUS_ADDRESS); skipped without them.
#include "Platform/linux/QtMainExecutor.h"
#include "Platform/linux/QtScheduler.h"
#include "Tonewarden/app/AppRuntime.h"
#include "Tonewarden/app/PlatformServices.h"
#include "Tonewarden/app/ShellRuntime.h"
#include "Tonewarden/design/ApplicationLook.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/ShushIcon.h"
#include "Tonewarden/shell/Popover.h"
#include "Tonewarden/shell/ShellEnvironment.h"
#include "Tonewarden/shell/StatusBarController.h"
#include "Tonewarden/state/AppState.h"

#include "Support/ManualScheduler.h"
#include "Support/qt/Ink.h"

#include <gmock/gmock.h>

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <vector>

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

// The stand-in status area and the program's shell on the simulated platform, on the private
// display and bus.
class StatusItemOnAVirtualDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveVirtualDisplay())
            GTEST_SKIP() << "no private virtual display and session bus (run through scripts/test)";
    }
    void TearDown() override
    {
        if (host.state() != QProcess::NotRunning) {
            host.terminate();
            host.waitForFinished(5000);
        }
    }
    // Starts the status area with `arguments` (see tools/trayhost), then the shell; its timers
    // on `scheduler` when given (virtual time), else on Qt's.
    void start(const QStringList& arguments, std::unique_ptr<Scheduler> scheduler = std::make_unique<QtScheduler>())
    {
        host.start(TRAYHOST_PATH, arguments);
        ASSERT_TRUE(host.waitForStarted(5000));
        ASSERT_TRUE(hostSaid(host, output, "trayhost ready", 10000)) << output.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 5000));
        platform = std::make_unique<PlatformServices>(makeSimulatedPlatform(std::make_unique<QtMainExecutor>(),
            std::move(scheduler), std::make_unique<SystemClock>()));
        runtime = std::make_unique<AppRuntime>(*platform, AppRuntime::Options { false });
        shell = std::make_unique<ShellRuntime>(*runtime);
    }

    QProcess host;
    QString output;
    std::unique_ptr<PlatformServices> platform;
    std::unique_ptr<AppRuntime> runtime;
    std::unique_ptr<ShellRuntime> shell;
};

TEST_F(StatusItemOnAVirtualDisplay, RegistersWithTheHostAndItsActivationOpensThePopover)
{
    ASSERT_NO_FATAL_FAILURE(start({ "--activate", "100" }));
    StatusBarController controller(shell->environment());

    EXPECT_TRUE(hostSaid(host, output, "registered ", 10000)) << output.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.popover()->isVisible(); }, 10000)) << output.toStdString();
    EXPECT_TRUE(hostSaid(host, output, "activated ", 10000)) << output.toStdString();
    controller.popover()->hide();
}

// One entry of a menu as a host reads it over com.canonical.dbusmenu.
struct HostMenuItem {
    int id = 0;
    QVariantMap properties;
    std::vector<HostMenuItem> children;

    QString label() const { return properties.value("label").toString(); }
};

HostMenuItem readMenuItem(const QDBusArgument& argument)
{
    HostMenuItem item;
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        item.children.push_back(readMenuItem(qvariant_cast<QDBusArgument>(child.variant())));
    }
    argument.endArray();
    argument.endStructure();
    return item;
}

// A host of the status item's menu: it reaches the item's menu over the session bus as a
// desktop does, while this process's event loop serves it.
class MenuHost {
public:
    explicit MenuHost(const QString& item)
        : service_(item.left(item.indexOf('/')))
    {
        QDBusMessage menu = ask(QDBusMessage::createMethodCall(service_, item.mid(item.indexOf('/')),
            "org.freedesktop.DBus.Properties", "Get")
            << QString("org.kde.StatusNotifierItem") << QString("Menu"));
        path_ = qvariant_cast<QDBusObjectPath>(qvariant_cast<QDBusVariant>(menu.arguments().value(0)).variant()).path();
    }

    bool found() const { return !path_.isEmpty(); }
    void aboutToShow() { ask(call("AboutToShow") << 0); }
    void closed() { ask(call("Event") << 0 << QString("closed") << QVariant::fromValue(QDBusVariant(0)) << 0u); }
    std::vector<HostMenuItem> items()
    {
        QDBusMessage reply = ask(call("GetLayout") << 0 << -1 << QStringList());
        return readMenuItem(qvariant_cast<QDBusArgument>(reply.arguments().value(1))).children;
    }

private:
    QDBusMessage call(const QString& method) const
    {
        return QDBusMessage::createMethodCall(service_, path_, "com.canonical.dbusmenu", method);
    }
    static QDBusMessage ask(const QDBusMessage& message)
    {
        QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(message);
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 5000))
            return {};
        return pending.reply();
    }

    QString service_;
    QString path_;
};

const HostMenuItem* itemLabelled(const std::vector<HostMenuItem>& items, const QString& start)
{
    for (const HostMenuItem& item : items)
        if (item.label().startsWith(start))
            return &item;
    return nullptr;
}

std::vector<int> idsOf(const std::vector<HostMenuItem>& items)
{
    std::vector<int> ids;
    for (const HostMenuItem& item : items)
        ids.push_back(item.id);
    return ids;
}

TEST_F(StatusItemOnAVirtualDisplay, TheHostReadsAMenuThatHoldsStillWhileOpenAndAWhisperImageItCanColour)
{
    auto owned = std::make_unique<test::ManualScheduler>();
    test::ManualScheduler& scheduler = *owned;
    ASSERT_NO_FATAL_FAILURE(start({}, std::move(owned)));
    AppState& state = shell->environment().state;
    StatusBarController controller(shell->environment());
    ASSERT_TRUE(hostSaid(host, output, "registered ", 10000)) << output.toStdString();
    QString registered = output.mid(output.indexOf("registered ") + 11).section('\n', 0, 0).trimmed();
    MenuHost menu(registered);
    ASSERT_TRUE(menu.found()) << registered.toStdString();

    // Opening, announced twice around a change within the repeated-opening window (virtual
    // time): the host keeps reading the items it shows.
    menu.aboutToShow();
    std::vector<HostMenuItem> opened = menu.items();
    ASSERT_NE(itemLabelled(opened, "Engage Whisper Mode"), nullptr);
    state.startSleepTimer(30);
    scheduler.advance(StatusBarController::repeatedOpeningWindow - std::chrono::milliseconds(1));
    menu.aboutToShow();
    std::vector<HostMenuItem> again = menu.items();
    EXPECT_EQ(idsOf(again), idsOf(opened));
    ASSERT_NE(itemLabelled(again, "Sleep Timer"), nullptr);
    EXPECT_EQ(itemLabelled(again, "Sleep Timer")->label().toStdString(), "Sleep Timer");
    // An announcement after the window is a new opening (its close was never announced): the
    // menu is rebuilt for it.
    scheduler.advance(std::chrono::milliseconds(1));
    menu.aboutToShow();
    EXPECT_NE(itemLabelled(menu.items(), "Sleep Timer ·"), nullptr) << "a later opening shows the timer";
    state.cancelSleepTimer();
    scheduler.runDue();
    menu.closed();
    EXPECT_TRUE(QTest::qWaitFor([&] { return itemLabelled(menu.items(), "Sleep Timer ·") == nullptr; }, 5000))
        << "a change while open is taken in once closed";

    // No installed symbolic glyph: the desktop draws the pixels it is given on a menu whose
    // colours it does not tell, so they are the neutral grey.
    std::vector<HostMenuItem> items = menu.items();
    const HostMenuItem* whisper = itemLabelled(items, "Engage Whisper Mode");
    ASSERT_NE(whisper, nullptr);
    EXPECT_FALSE(whisper->properties.contains("icon-name"));
    QImage pixels = QImage::fromData(whisper->properties.value("icon-data").toByteArray());
    ASSERT_FALSE(pixels.isNull());
    EXPECT_EQ(test::inkOf(pixels).rgb(), Color::neutralGlyph().rgb());

    // Installed: the host gets its name, loads it and colours it as its own menu.
    QTemporaryDir themes;
    QDir(themes.path()).mkpath("hicolor/symbolic/apps");
    {
        QFile index(themes.filePath("hicolor/index.theme"));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=hicolor\nDirectories=symbolic/apps\n\n[symbolic/apps]\nSize=16\nType=Scalable\n");
        ASSERT_TRUE(QFile::copy(QString(":/tonewarden/") + ShushIcon::symbolicName + ".svg",
            themes.filePath(QString("hicolor/symbolic/apps/") + ShushIcon::symbolicName + ".svg")));
    }
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    QIcon::setThemeSearchPaths({ themes.path() });
    QIcon::setThemeName("hicolor");
    state.toggleWhisperMode();
    const HostMenuItem* restore = nullptr;
    bool rebuilt = QTest::qWaitFor([&] {
        items = menu.items();
        restore = itemLabelled(items, "Restore from Whisper Mode");
        return restore != nullptr;
    }, 5000);
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(themeName);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(restore->properties.value("icon-name").toString().toStdString(), ShushIcon::symbolicName);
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
