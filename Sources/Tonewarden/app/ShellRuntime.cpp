#include "Tonewarden/app/ShellRuntime.h"

#include <QApplication>

namespace tw {

ShellRuntime::ShellRuntime(Services services, WindowFactory factory)
    : directory_(services.workspace, services.catalog)
    , activator_(services.scriptHost, services.background)
    , flags_(services.defaults)
    , links_(services.defaults)
    , environment_ { services.state, services.main, services.scheduler, flags_, latestVersion_, links_,
        services.urlOpener, directory_, activator_, notifications_, {}, [] { QApplication::quit(); },
        services.simulatedAudio }
    , app_(std::make_unique<TonewardenApp>(environment_, std::move(factory)))
{
}

ShellRuntime::~ShellRuntime() = default;

} // namespace tw
