#pragma once

#include "Platform/NowPlayingSource.h"
#include "Platform/Scheduler.h"
#include "Platform/Workspace.h"

#include <functional>
#include <optional>
#include <string>

namespace tw {

// The bridge to the system's now-playing service: its information map and the bundle ID of the
// application that plays. Each request completes exactly once: with the service's answer, or
// with none when the service is not there or has not answered within `answerTimeout`; a late
// or second answer is ignored.
//
// Threads: main thread only (the scheduler's). Completions run on the main thread, possibly
// inside the request call when the service is not there. The source, the workspace and the
// scheduler must outlive every request.
class MediaRemote {
public:
    static constexpr Duration answerTimeout = std::chrono::seconds(2);

    MediaRemote(NowPlayingSource& source, const Workspace& workspace, Scheduler& scheduler);

    void nowPlayingInfo(std::function<void(std::optional<NowPlayingInfo>)> completion);
    void nowPlayingApplication(std::function<void(std::optional<std::string>)> completion);

private:
    NowPlayingSource& source_;
    const Workspace& workspace_;
    Scheduler& scheduler_;
};

} // namespace tw
