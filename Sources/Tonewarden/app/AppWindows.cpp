/*
 * Builds the main window context from the runtime and a ShellLink of callbacks over the shell
 * environment, and a WindowFactory that makes the main and first-run windows. The link's lambdas
 * capture the environment and the tab activator by reference, and the main window maker captures
 * this. All three must therefore outlive every window and list made. A main window opens on the
 * requested section, or the mixer if that name is unknown, and follows the shell's
 * open-main-window notification.
 */
#include "Tonewarden/app/AppWindows.h"

#include "Tonewarden/app/AppRuntime.h"
#include "Tonewarden/mainwindow/MainWindow.h"
#include "Tonewarden/onboarding/OnboardingWindow.h"
#include "Tonewarden/shell/BrowserTabsList.h"
#include "Tonewarden/shell/InterfaceFlags.h"
#include "Tonewarden/shell/LatestVersion.h"
#include "Tonewarden/shell/ProductLinks.h"
#include "Tonewarden/shell/ShellEnvironment.h"
#include "Tonewarden/shell/ShellNotifications.h"
#include "Tonewarden/shell/StatusBarController.h"

#include <QGuiApplication>
#include <QScreen>

namespace tw {

ShellLink AppWindows::shellLink(ShellEnvironment& env)
{
    ShellLink link;
    // Any key other than the duck banner key, unknown keys included, reads the scroll flag, while
    // setFlag below ignores unknown keys.
    link.flag = [&env](const std::string& key) {
        return key == InterfaceFlags::showDuckBannerKey ? env.flags.showDuckBanner() : env.flags.scrollOverRowAdjustsVolume();
    };
    link.setFlag = [&env](const std::string& key, bool on) {
        if (key == InterfaceFlags::showDuckBannerKey)
            env.flags.setShowDuckBanner(on);
        else if (key == InterfaceFlags::scrollOverRowAdjustsVolumeKey)
            env.flags.setScrollOverRowAdjustsVolume(on);
    };
    link.latestVersion = [&env] { return env.latestVersion.value(); };
    // The connection is returned so the caller can drop it. With receiver as context, Qt also
    // drops it when the receiver is destroyed.
    link.onLatestVersionChanged = [&env](QObject* receiver, std::function<void()> changed) {
        return QObject::connect(&env.latestVersion, &LatestVersion::changed, receiver, std::move(changed));
    };
    link.checkForUpdates = [&env] { StatusBarController::checkForUpdates(env); };
    link.webPage = [&env] { return env.links.webBase(); };
    link.feedbackAddress = [&env] { return env.links.feedbackAddress(); };
    linkBrowserTabs(link, env.tabActivator);
    link.simulatedAudio = env.simulatedAudio;
    return link;
}

void AppWindows::linkBrowserTabs(ShellLink& link, const BrowserTabActivator& activator)
{
    link.makeBrowserTabsList = [&activator](const std::string& browser, const std::string& name,
                                   QWidget* parent) -> QWidget* {
        // Parented to the given widget, which then owns and deletes the list.
        return new BrowserTabsList(activator, browser, QString::fromStdString(name), {}, parent);
    };
    link.setBrowserTabs = [](QWidget* list, const std::vector<BrowserTab>& tabs) {
        // qobject_cast yields null for any widget that is not a BrowserTabsList, so tabs handed to
        // another widget are dropped.
        if (auto* tabList = qobject_cast<BrowserTabsList*>(list))
            tabList->setTabs(tabs);
    };
}

// shellLink runs here while context_ is built, capturing environment by reference.
AppWindows::AppWindows(AppRuntime& runtime, ShellEnvironment& environment)
    : context_ { runtime.state(), runtime.appDirectory(), *runtime.platform().workspace, runtime.mediaKey(),
        runtime.permissions(), *runtime.platform().loginItems, *runtime.platform().urlOpener,
        *runtime.platform().mainExecutor, *runtime.platform().background, shellLink(environment),
        AppVersionInfo { TONEWARDEN_VERSION, TONEWARDEN_BUILD_NUMBER } }
{
}

WindowFactory AppWindows::factory()
{
    WindowFactory factory;
    factory.makeMainWindow = [this](ShellEnvironment& env, const QString& section) -> QWidget* {
        // An unknown section name gives no value, so value_or falls back to the mixer.
        auto start = MainWindowSections::fromRawValue(section.toStdString());
        auto* window = new MainWindow(context_, start.value_or(MainWindowSection::mixer));
        window->setWindowTitle("tonewarden");
        window->resize(1120, 720);
        // Connected with the window as context, so the connection ends when the window is
        // destroyed.
        QObject::connect(&env.notifications, &ShellNotifications::openMainWindow, window,
            qOverload<const QString&>(&MainWindow::openMainWindow));
        return window;
    };
    // The first-run window uses the context's permission monitor, the runtime's single one.
    factory.makeOnboardingWindow = onboardingWindow(context_.permissions);
    return factory;
}

std::function<QWidget*(ShellEnvironment&, std::function<void()>)> AppWindows::onboardingWindow(
    PermissionMonitor& permissions)
{
    return [&permissions](ShellEnvironment& env, std::function<void()> onFinish) -> QWidget* {
        auto* window = new OnboardingWindow(env.state, permissions, std::move(onFinish));
        // The middle of the screen, unless the window system places it.
        if (QScreen* screen = QGuiApplication::primaryScreen())
            window->move(screen->availableGeometry().center() - QPoint(window->width() / 2, window->height() / 2));
        return window;
    };
}

} // namespace tw
