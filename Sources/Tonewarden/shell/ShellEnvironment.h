#pragma once

#include <QString>

#include <functional>

namespace tw {

class AppDirectory;
class AppState;
class BrowserTabActivator;
class Executor;
class InterfaceFlags;
class LatestVersion;
class ProductLinks;
class Scheduler;
class ShellNotifications;
class UrlOpener;

// What the views of the shell read and call: the state, the desktop services views may use,
// the interface flags, and the application's own actions. Built once by the application (tests
// build their own over fakes); every reference outlives every view.
//
// Threads: main thread only.
struct ShellEnvironment {
    AppState& state;
    // Coalesced refreshes run here (the main loop; tests drain it by hand).
    Executor& main;
    // Delays and tickers of the views: the percentage's 0.9 s, the countdown's second.
    Scheduler& scheduler;
    InterfaceFlags& flags;
    LatestVersion& latestVersion;
    const ProductLinks& links;
    UrlOpener& urlOpener;
    const AppDirectory& appDirectory;
    const BrowserTabActivator& tabActivator;
    ShellNotifications& notifications;
    // Opens the window with this identifier ("main", "onboarding") or brings it forward, then
    // activates the application.
    std::function<void(const QString& identifier)> openWindow;
    // Ends the program; nothing is saved first (every setting is written when it changes).
    std::function<void()> quit;
    // The audio runs on the simulated system: the header says so.
    bool simulatedAudio = false;
};

} // namespace tw
