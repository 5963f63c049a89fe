#pragma once

#include <sys/types.h>

#include <string>

namespace tw {

// Runs a thread of this process at `nice` (negative: ahead of ordinary work, as PipeWire's own
// services run their non-real-time threads at -11). Set directly where the process may (root,
// or a nice limit that allows it), else asked of RealtimeKit on the system bus, which is how a
// desktop session grants it. A thread already at `nice` or below is left as it is. False,
// with the reason in `why`, when neither took. (Lowering a thread, which needs no grant, is
// Platform/ThreadPriority.h's.)
bool raiseThreadNice(pid_t thread, int nice, std::string& why);

} // namespace tw
