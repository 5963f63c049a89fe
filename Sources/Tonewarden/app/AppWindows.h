#pragma once

#include "Tonewarden/mainwindow/MainWindowContext.h"
#include "Tonewarden/shell/WindowFactory.h"

#include <functional>

namespace tw {

class AppRuntime;
class BrowserTabActivator;
class PermissionMonitor;
struct ShellEnvironment;

// The application's real windows over the runtime and the shell: the main window with the
// context its canvases read (the shell fills in the interface flags, the latest version, the
// update action, the product's addresses and the browser tab lists), and the first-run window
// over the runtime's one permission monitor.
//
// Threads: main thread only. The runtime and the environment outlive it, and it outlives
// every window it makes.
class AppWindows {
public:
    AppWindows(AppRuntime& runtime, ShellEnvironment& environment);

    WindowFactory factory();
    MainWindowContext& mainWindowContext() { return context_; }

    static ShellLink shellLink(ShellEnvironment& environment);
    // Fills in the browser tab lists the mixer's browser cards show, activating tabs through
    // `activator` (which must outlive every list).
    static void linkBrowserTabs(ShellLink& link, const BrowserTabActivator& activator);
    // Makes the first-run window over this permission monitor, which must outlive it; it
    // opens in the middle of the screen.
    static std::function<QWidget*(ShellEnvironment&, std::function<void()>)> onboardingWindow(
        PermissionMonitor& permissions);

private:
    MainWindowContext context_;
};

} // namespace tw
