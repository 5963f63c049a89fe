#pragma once

#include "Platform/Executor.h"

namespace tw {

// Queues work to the Qt main thread's event loop. Any thread may post; a QCoreApplication
// must exist. Work posted after the application object is gone is dropped.
class QtMainExecutor final : public Executor {
public:
    void post(Work work) override;
};

} // namespace tw
