#pragma once

#include "Tonewarden/integrations/AppDirectory.h"
#include "Tonewarden/integrations/BrowserTabActivator.h"
#include "Tonewarden/shell/InterfaceFlags.h"
#include "Tonewarden/shell/LatestVersion.h"
#include "Tonewarden/shell/ProductLinks.h"
#include "Tonewarden/shell/ShellEnvironment.h"
#include "Tonewarden/shell/ShellNotifications.h"
#include "Tonewarden/shell/TonewardenApp.h"
#include "Tonewarden/shell/WindowFactory.h"

#include <memory>

namespace tw {

class AppRuntime;
class AppState;
class Defaults;
class Executor;
class Scheduler;
class SingleInstance;
class UrlOpener;

// The views' side of the running program: the environment every view reads (state, desktop
// services, interface flags, latest version, links, notifications) and the application with
// its windows, status item and launch. Built by the composition root once the state exists.
//
// Threads: main thread only. Everything in Services outlives the runtime.
class ShellRuntime {
public:
    struct Services {
        AppState& state;
        Executor& main;
        Scheduler& scheduler;
        Defaults& defaults;
        UrlOpener& urlOpener;
        const AppDirectory& appDirectory;
        const BrowserTabActivator& tabActivator;
        bool simulatedAudio = false;
    };

    // Without a factory the application makes no windows until one is set
    // (TonewardenApp::setWindowFactory; AppWindows makes the real ones).
    ShellRuntime(Services services, WindowFactory factory = {});
    // Over the application's runtime and its platform.
    explicit ShellRuntime(AppRuntime& runtime, WindowFactory factory = {});
    ~ShellRuntime();

    ShellEnvironment& environment() { return environment_; }
    TonewardenApp& app() { return *app_; }
    InterfaceFlags& flags() { return flags_; }
    LatestVersion& latestVersion() { return latestVersion_; }
    // A later launch's request to show this instance opens the main window.
    void answer(SingleInstance& instance);

private:
    InterfaceFlags flags_;
    LatestVersion latestVersion_;
    ProductLinks links_;
    ShellNotifications notifications_;
    ShellEnvironment environment_;
    std::unique_ptr<TonewardenApp> app_;
};

} // namespace tw
