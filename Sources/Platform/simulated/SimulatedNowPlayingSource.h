#pragma once

#include "Platform/Executor.h"
#include "Platform/NowPlayingSource.h"

#include <optional>
#include <string>

namespace tw {

// A now-playing service with one scripted item. Answers are posted to the main executor with
// the values set at the time of the request; the service can be made absent, silent or
// over-eager (answering twice) to exercise its callers.
//
// Threads: main thread only.
class SimulatedNowPlayingSource final : public NowPlayingSource {
public:
    enum class Answering { once, never, twice };

    explicit SimulatedNowPlayingSource(Executor& mainExecutor);

    // A track for the demo: a song by the music player of the demo world.
    void playDemoTrack(std::int32_t playerProcessID);

    // none: the answer does not read as a map; empty: nothing is playing.
    void setInfo(std::optional<NowPlayingInfo> info);
    const std::optional<NowPlayingInfo>& info() const { return info_; }
    void setProcessID(std::int32_t processID) { processID_ = processID; }
    // When a service is absent its requests return false and never complete.
    void setInfoAvailable(bool available) { infoAvailable_ = available; }
    void setApplicationAvailable(bool available) { applicationAvailable_ = available; }
    void setAnswering(Answering answering) { answering_ = answering; }
    // Flips the playback rate between 0 and 1, as a player does on play/pause.
    void togglePlayback();

    int infoRequests() const { return infoRequests_; }
    int applicationRequests() const { return applicationRequests_; }

    bool requestNowPlayingInfo(InfoCompletion completion) override;
    bool requestNowPlayingApplicationPID(ProcessCompletion completion) override;

private:
    template <class Completion, class Value>
    void answer(Completion completion, Value value);

    Executor& mainExecutor_;
    std::optional<NowPlayingInfo> info_ = NowPlayingInfo();
    std::int32_t processID_ = 0;
    bool infoAvailable_ = true;
    bool applicationAvailable_ = true;
    Answering answering_ = Answering::once;
    int infoRequests_ = 0;
    int applicationRequests_ = 0;
};

} // namespace tw
