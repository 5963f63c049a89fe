#pragma once

#include "Platform/Scheduler.h"
#include "Tonewarden/integrations/MediaRemote.h"
#include "Tonewarden/integrations/NowPlayingTrack.h"

#include <functional>
#include <memory>
#include <optional>

namespace tw {

// Reports the system's now-playing item and the application that plays it, one value (or none)
// per poll.
//
// Threads: main thread only; values are delivered there. The monitor must outlive its streams.
class NowPlayingMonitor {
public:
    using Deliver = std::function<void(std::optional<NowPlayingTrack>)>;

    // A running poll: one value per poll, the first as soon as the first poll (started on the
    // next turn) completes, the next poll `pollInterval` after each delivery. Destroying it stops the polling; nothing is
    // delivered after that.
    class Stream {
    public:
        ~Stream();
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;

    private:
        friend class NowPlayingMonitor;
        struct State;
        explicit Stream(std::shared_ptr<State> state);
        static void poll(const std::shared_ptr<State>& state);
        std::shared_ptr<State> state_;
    };

    NowPlayingMonitor(MediaRemote& mediaRemote, Scheduler& scheduler,
        Duration pollInterval = std::chrono::seconds(1));

    std::unique_ptr<Stream> stream(Deliver deliver) const;
    // One poll: asks for the information and the application at once and completes when both
    // have answered.
    void fetch(Deliver completion) const;
    // The track an information map describes: none without a non-empty title.
    static std::optional<NowPlayingTrack> track(const std::optional<NowPlayingInfo>& info,
        std::optional<std::string> sourceBundleID);

    Duration pollInterval() const { return pollInterval_; }

private:
    MediaRemote& mediaRemote_;
    Scheduler& scheduler_;
    Duration pollInterval_;
};

} // namespace tw
