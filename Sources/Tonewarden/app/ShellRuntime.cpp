/*
 * Builds the views' environment from the state and desktop services and creates TonewardenApp over
 * it; the second constructor gathers those services from an AppRuntime and its platform.
 */
#include "Tonewarden/app/ShellRuntime.h"

#include "Tonewarden/app/AppRuntime.h"
#include "Tonewarden/app/SingleInstance.h"

#include <QApplication>

namespace tw {

// Members initialize in declaration order, and environment_ takes references to flags_,
// latestVersion_, links_ and notifications_, while app_ takes environment_. Reordering the fields
// would hand out references to members not yet built.
ShellRuntime::ShellRuntime(Services services, WindowFactory factory)
    : flags_(services.defaults)
    , links_(services.defaults)
    , environment_ { services.state, services.main, services.scheduler, flags_, latestVersion_, links_,
        services.urlOpener, services.appDirectory, services.tabActivator, notifications_, {},
        [] { QApplication::quit(); }, services.simulatedAudio }
    , app_(std::make_unique<TonewardenApp>(environment_, std::move(factory)))
{
}

ShellRuntime::ShellRuntime(AppRuntime& runtime, WindowFactory factory)
    : ShellRuntime(Services { runtime.state(), *runtime.platform().mainExecutor, *runtime.platform().scheduler,
                       *runtime.platform().defaults, *runtime.platform().urlOpener, runtime.appDirectory(),
                       runtime.tabActivator(), runtime.isSimulatedAudio() },
        std::move(factory))
{
}

ShellRuntime::~ShellRuntime() = default;

void ShellRuntime::answer(SingleInstance& instance)
{
    // app_ is the connection's context, so the connection is dropped when the application object
    // is destroyed.
    QObject::connect(&instance, &SingleInstance::showRequested, app_.get(),
        [app = app_.get()] { app->openWindow(TonewardenApp::mainWindowID); });
}

} // namespace tw
