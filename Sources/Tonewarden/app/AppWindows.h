#pragma once

#include "Tonewarden/mainwindow/MainWindowContext.h"
#include "Tonewarden/shell/WindowFactory.h"

namespace tw {

class AppRuntime;
struct ShellEnvironment;

// The application's real windows over the runtime and the shell: the main window with the
// context its canvases read (the shell fills in the interface flags, the latest version, the
// update action, the product's addresses and the browser tab lists). The onboarding window is
// the stand-in until its own exists.
//
// Threads: main thread only. The runtime and the environment outlive it, and it outlives
// every window it makes.
class AppWindows {
public:
    AppWindows(AppRuntime& runtime, ShellEnvironment& environment);

    WindowFactory factory();
    MainWindowContext& mainWindowContext() { return context_; }

    static ShellLink shellLink(ShellEnvironment& environment);

private:
    MainWindowContext context_;
};

} // namespace tw
