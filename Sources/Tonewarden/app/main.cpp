// Tonewarden: a per-application volume mixer for the Linux desktop.
#include "Tonewarden/app/AppRuntime.h"
#include "Tonewarden/app/AppWindows.h"
#include "Tonewarden/app/PlatformServices.h"
#include "Tonewarden/app/ShellRuntime.h"
#include "Tonewarden/app/SingleInstance.h"

#include "Platform/Logger.h"
#include "Platform/linux/ApplicationIdentity.h"
#include "Tonewarden/design/ApplicationLook.h"
#include "Tonewarden/design/ResourceBundle.h"
#include "Tonewarden/shell/MixerPanel.h"
#include "Tonewarden/shell/Popover.h"
#include "Tonewarden/shell/StatusBarController.h"
#include "Tonewarden/shell/TonewardenAppDelegate.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QPointer>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

int signalPipe[2] = { -1, -1 };

void onTerminationSignal(int)
{
    char byte = 1;
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop normally, so settings are flushed on the way out.
void quitOnTerminationSignals(QApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QApplication::quit(); });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// A Wayland session cannot place a popup at screen coordinates and its status areas report no
// icon geometry; where XWayland is there, the popover works as designed through it.
void preferXWaylandForThePopover()
{
    bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
    if (wayland && !qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

// Qt's X11 backing store hands painted pixels to the X server in shared memory, and before it
// paints over pixels the server may not have read yet it waits for a round trip to the server.
// Every frame of a continuous animation (the wave, the pulses) repaints the pixels of the frame
// before, so over shared memory each frame blocks on a round trip that wakes two of our threads;
// through the socket a frame costs one write of the few small rectangles it repainted. Other
// platforms ignore the setting, and one the user made stands.
void sendFramesThroughTheX11Socket()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
}

// Through the socket, the kernel lets a writer on while less than a quarter of the socket's send
// buffer waits for the reader; a frame of the wave and the pulses is about that much, so with the
// usual buffer each frame's later requests waited for the X server to read the earlier ones
// (one more wake of the main thread per frame). A larger buffer (the kernel caps it at its
// wmem_max) lets a frame be written in one go.
void makeRoomForFramesOnTheX11Socket(QApplication& app)
{
    auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    const int descriptor = xcb_get_file_descriptor(x11->connection());
    const int bytes = 1 << 20;
    if (setsockopt(descriptor, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) != 0)
        qWarning("could not enlarge the X11 connection's send buffer: %s", std::strerror(errno));
}

// The installed icon theme's application icon, else the same artwork compiled in (a build tree).
QIcon applicationIcon()
{
    QIcon compiledIn;
    if (auto path = tw::ResourceBundle::main().path(QString::fromLatin1(tw::ApplicationIdentity::hostBundleID), "svg"))
        compiledIn = QIcon(*path);
    return QIcon::fromTheme(QString::fromLatin1(tw::ApplicationIdentity::hostBundleID), compiledIn);
}

void writeScreenshot(QWidget* widget, const QString& directory, const QString& name)
{
    QDir().mkpath(directory);
    QString path = QDir(directory).absoluteFilePath(name);
    if (widget->grab().save(path))
        qInfo("screenshot written to %s", qPrintable(path));
    else
        qWarning("could not write screenshot %s", qPrintable(path));
}

// Screenshot mode (scripts/run on a virtual display): once the status item is up, the popover
// (opened through the status area when it can be) and the main window are photographed.
void takeScreenshots(tw::ShellRuntime& shell, tw::AppWindows& windows, const QString& directory)
{
    QTimer::singleShot(2500, qApp, [&shell, &windows, directory] {
        tw::StatusBarController* controller = shell.app().delegate().statusBarController();
        std::unique_ptr<tw::Popover> standalone;
        tw::Popover* popover = controller ? controller->popover() : nullptr;
        if (!popover) {
            standalone = std::make_unique<tw::Popover>(shell.environment(), tw::Popover::Kind::window);
            popover = standalone.get();
        }
        if (!popover->isVisible())
            popover->showAt(QRect(QCursor::pos(), QSize(1, 1)));
        popover->panel()->refreshNow();
        writeScreenshot(popover, directory, "popover.png");
        std::unique_ptr<QWidget> main(windows.factory().makeMainWindow(shell.environment(), "Mixer"));
        main->addActions(shell.app().commands()); // as the application's own main window has them
        main->resize(1120, 720);
        writeScreenshot(main.get(), directory, "mainwindow.png");
    });
}

} // namespace

int main(int argc, char** argv)
{
    preferXWaylandForThePopover();
    sendFramesThroughTheX11Socket();
    QApplication app(argc, argv);
    makeRoomForFramesOnTheX11Socket(app);
    // The application name is also the X11 window class, and the desktop-file ID the Wayland
    // app_id: the installed desktop entry (StartupWMClass, file name) matches both.
    QApplication::setApplicationName("Tonewarden");
    QApplication::setApplicationVersion(TONEWARDEN_VERSION);
    QApplication::setDesktopFileName(QString::fromLatin1(tw::ApplicationIdentity::hostBundleID));
    QApplication::setWindowIcon(applicationIcon());
    QApplication::setQuitOnLastWindowClosed(false);

    // One instance per user, decided before any service starts.
    tw::SingleInstance instance;
    switch (instance.start()) {
    case tw::SingleInstance::Start::first:
        break;
    case tw::SingleInstance::Start::handedOver:
        return 0;
    case tw::SingleInstance::Start::unanswered:
        return 1;
    }

    tw::ApplicationLook::apply(app);
    quitOnTerminationSignals(app);

    tw::PlatformServices platform = tw::makeLinuxPlatform();
    tw::AppRuntime runtime(platform);
    tw::Logger logger("TonewardenApp");
    logger.info(("Tonewarden starting on " + QGuiApplication::platformName()).toStdString());
    QObject::connect(&app, &QApplication::aboutToQuit, [&] { platform.flushSettings(); });

    tw::ShellRuntime shell(runtime);
    tw::AppWindows windows(runtime, shell.environment());
    shell.app().setWindowFactory(windows.factory());

    shell.answer(instance);
    bool statusArea = QSystemTrayIcon::isSystemTrayAvailable();
    shell.app().launch(statusArea);

    QString screenshots = qEnvironmentVariable("TONEWARDEN_SCREENSHOT_DIR");
    if (!screenshots.isEmpty())
        takeScreenshots(shell, windows, screenshots);

    return app.exec();
}
