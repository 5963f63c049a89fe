// Tonewarden: a per-application volume mixer for the Linux desktop.
#include "Tonewarden/app/AppRuntime.h"
#include "Tonewarden/app/PlatformServices.h"

#include "Platform/Logger.h"
#include "Tonewarden/shell/ApplicationLook.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QLabel>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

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

QIcon statusIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x4d, 0x8d, 0xff));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(4, 4, 24, 24));
    return QIcon(pixmap);
}

QWidget* makePanel()
{
    auto* panel = new QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint);
    panel->setObjectName("popover");
    panel->setFixedSize(360, 220);
    panel->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(panel);
    auto* title = new QLabel("Tonewarden", panel);
    QFont font = title->font();
    font.setPixelSize(15);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    layout->addWidget(title);
    layout->addStretch(1);
    return panel;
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

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tonewarden");
    QApplication::setApplicationVersion(TONEWARDEN_VERSION);
    QApplication::setDesktopFileName("app.tonewarden");
    QApplication::setQuitOnLastWindowClosed(false);
    tw::ApplicationLook::apply(app);
    quitOnTerminationSignals(app);

    tw::PlatformServices platform = tw::makeLinuxPlatform();
    tw::AppRuntime runtime(platform);
    tw::Logger logger("TonewardenApp");
    logger.info("Tonewarden starting");
    QObject::connect(&app, &QApplication::aboutToQuit, [&] { platform.flushSettings(); });

    QWidget* panel = makePanel();
    QSystemTrayIcon* tray = nullptr;
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray = new QSystemTrayIcon(statusIcon(), &app);
        auto* menu = new QMenu;
        menu->addAction("Quit Tonewarden", &app, &QApplication::quit);
        tray->setContextMenu(menu);
        QObject::connect(tray, &QSystemTrayIcon::activated, panel, [panel, tray](auto reason) {
            if (reason != QSystemTrayIcon::Trigger)
                return;
            if (panel->isVisible()) {
                panel->hide();
                return;
            }
            QRect icon = tray->geometry();
            QPoint anchor = icon.isValid() ? icon.bottomLeft() : QCursor::pos();
            panel->move(anchor);
            panel->show();
        });
        tray->show();
    } else {
        logger.log("no status area on this desktop; showing the mixer in a window");
        QApplication::setQuitOnLastWindowClosed(true);
        panel->setWindowFlags(Qt::Window);
        panel->setWindowTitle("Tonewarden");
        panel->show();
    }

    QString screenshots = qEnvironmentVariable("TONEWARDEN_SCREENSHOT_DIR");
    if (!screenshots.isEmpty()) {
        QTimer::singleShot(1000, panel, [panel, screenshots] {
            panel->show();
            writeScreenshot(panel, screenshots, "popover.png");
        });
    }

    int status = app.exec();
    delete panel;
    return status;
}
