#pragma once

#include "Tonewarden/shell/WindowFactory.h"

namespace tw {

class PermissionMonitor;

// The windows the application opens: the first-run window over the shared permission
// monitor, and the shell's simple main window until the full one is wired in. The monitor
// must outlive every window made.
WindowFactory applicationWindows(PermissionMonitor& permissions);

} // namespace tw
