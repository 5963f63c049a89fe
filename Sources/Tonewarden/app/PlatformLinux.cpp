#include "Tonewarden/app/PlatformServices.h"

#include "Platform/linux/FileDefaults.h"
#include "Platform/linux/JournalLogSink.h"
#include "Platform/linux/QtMainExecutor.h"
#include "Platform/linux/QtScheduler.h"

namespace tw {

PlatformServices::~PlatformServices()
{
    // Stop background work before the services it may use go away.
    background.reset();
    if (flushSettings)
        flushSettings();
}

PlatformServices makeLinuxPlatform()
{
    PlatformServices services;
    if (JournalLogSink::isAvailable())
        services.logSink = std::make_unique<JournalLogSink>();
    else
        services.logSink = std::make_unique<StderrLogSink>();
    LogSink::setShared(services.logSink.get());

    services.clock = std::make_unique<SystemClock>();
    services.mainExecutor = std::make_unique<QtMainExecutor>();
    services.scheduler = std::make_unique<QtScheduler>();
    services.background = std::make_unique<BackgroundExecutor>(2);
    auto defaults = std::make_unique<FileDefaults>(FileDefaults::defaultPath());
    services.flushSettings = [file = defaults.get()] { file->flush(); };
    services.defaults = std::move(defaults);
    return services;
}

} // namespace tw
