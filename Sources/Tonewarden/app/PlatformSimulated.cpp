#include "Tonewarden/app/PlatformServices.h"

#include "Platform/simulated/CapturingLogSink.h"
#include "Platform/simulated/MemoryDefaults.h"

namespace tw {

PlatformServices makeSimulatedPlatform(std::unique_ptr<Executor> mainExecutor,
    std::unique_ptr<Scheduler> scheduler, std::unique_ptr<Clock> clock)
{
    PlatformServices services;
    services.logSink = std::make_unique<CapturingLogSink>();
    services.clock = std::move(clock);
    services.mainExecutor = std::move(mainExecutor);
    services.scheduler = std::move(scheduler);
    services.background = std::make_unique<BackgroundExecutor>(1);
    services.defaults = std::make_unique<MemoryDefaults>();
    return services;
}

} // namespace tw
