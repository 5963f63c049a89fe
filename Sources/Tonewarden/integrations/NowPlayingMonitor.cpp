/*
 * Polls the now-playing service through MediaRemote and turns each pair of answers into an
 * optional track. A Stream owns a shared State that the scheduled callbacks also hold; the
 * destructor marks it stopped and cancels the next scheduled poll, and each callback checks
 * stopped before delivering. Each poll runs fetch, which asks for the information and the
 * application together and joins the two answers. The next poll is scheduled only after a
 * delivery.
 */
#include "Tonewarden/integrations/NowPlayingMonitor.h"

namespace tw {

namespace {

    // An absent key, or a value of another type, gives none rather than a default.
    const NowPlayingValue* valueFor(const NowPlayingInfo& info, std::string_view key)
    {
        auto found = info.find(std::string(key));
        return found == info.end() ? nullptr : &found->second;
    }

    std::optional<std::string> stringFor(const NowPlayingInfo& info, std::string_view key)
    {
        const auto* value = valueFor(info, key);
        if (const auto* text = value ? std::get_if<std::string>(value) : nullptr)
            return *text;
        return std::nullopt;
    }

    // A number may be stored as a double or a 64-bit integer; both come back as double, so an
    // integer 3 gives 3.0.
    std::optional<double> numberFor(const NowPlayingInfo& info, std::string_view key)
    {
        const auto* value = valueFor(info, key);
        if (!value)
            return std::nullopt;
        if (const auto* number = std::get_if<double>(value))
            return *number;
        if (const auto* number = std::get_if<std::int64_t>(value))
            return double(*number);
        return std::nullopt;
    }

} // namespace

// monitor is a reference, so the monitor must outlive the stream and every pending callback
// holding this state.
struct NowPlayingMonitor::Stream::State {
    const NowPlayingMonitor& monitor;
    Deliver deliver;
    Scheduler::Handle pending = 0;
    bool stopped = false;
};

NowPlayingMonitor::Stream::Stream(std::shared_ptr<State> state)
    : state_(std::move(state))
{
}

NowPlayingMonitor::Stream::~Stream()
{
    // Marking stopped also covers a fetch already in flight, which cancel cannot reach.
    state_->stopped = true;
    if (state_->pending != 0)
        state_->monitor.scheduler_.cancel(state_->pending);
}

void NowPlayingMonitor::Stream::poll(const std::shared_ptr<State>& state)
{
    // This poll's handle has fired, so it is cleared; a destructor running during the fetch then
    // cancels nothing stale.
    state->pending = 0;
    state->monitor.fetch([state](std::optional<NowPlayingTrack> track) {
        if (state->stopped)
            return;
        state->deliver(std::move(track));
        if (state->stopped) // the consumer may have dropped the stream while receiving
            return;
        // The interval counts from the delivery, not from the start of the previous poll.
        state->pending = state->monitor.scheduler_.after(state->monitor.pollInterval_,
            [state] { poll(state); });
    });
}

NowPlayingMonitor::NowPlayingMonitor(MediaRemote& mediaRemote, Scheduler& scheduler, Duration pollInterval)
    : mediaRemote_(mediaRemote), scheduler_(scheduler), pollInterval_(pollInterval)
{
}

std::unique_ptr<NowPlayingMonitor::Stream> NowPlayingMonitor::stream(Deliver deliver) const
{
    auto state = std::make_shared<Stream::State>(Stream::State { *this, std::move(deliver) });
    std::unique_ptr<Stream> stream(new Stream(state));
    // The first poll starts on the next turn, so no value arrives before the caller holds the
    // stream (a missing service answers at once).
    state->pending = scheduler_.after(Duration::zero(), [state] { Stream::poll(state); });
    return stream;
}

void NowPlayingMonitor::fetch(Deliver completion) const
{
    // Both lookups run at once; the poll ends when both have answered (each answers within
    // MediaRemote's time limit), so polls never overlap.
    struct Answers {
        Deliver completion;
        // The outer optional records whether the lookup has answered and the inner one holds the
        // answer, so an answer of none still counts as answered.
        std::optional<std::optional<NowPlayingInfo>> info;
        std::optional<std::optional<std::string>> application;
        void finishIfComplete()
        {
            if (!info || !application || !completion)
                return;
            // Moved out and cleared before the call, so any later finishIfComplete finds no
            // completion and does nothing.
            auto done = std::move(completion);
            completion = nullptr;
            done(track(*info, std::move(*application)));
        }
    };
    auto answers = std::make_shared<Answers>();
    answers->completion = std::move(completion);
    // Each callback holds the shared Answers, which therefore lives until both lookups have
    // answered.
    mediaRemote_.nowPlayingInfo([answers](std::optional<NowPlayingInfo> info) {
        answers->info = std::move(info);
        answers->finishIfComplete();
    });
    mediaRemote_.nowPlayingApplication([answers](std::optional<std::string> bundleID) {
        answers->application = std::move(bundleID);
        answers->finishIfComplete();
    });
}

std::optional<NowPlayingTrack> NowPlayingMonitor::track(const std::optional<NowPlayingInfo>& info,
    std::optional<std::string> sourceBundleID)
{
    if (!info)
        return std::nullopt;
    auto title = stringFor(*info, NowPlayingInfoKey::title);
    // An empty or missing title means no track; an information map holding only an artist yields
    // none.
    if (!title || title->empty())
        return std::nullopt;
    NowPlayingTrack track;
    track.title = std::move(*title);
    track.artist = stringFor(*info, NowPlayingInfoKey::artist);
    track.album = stringFor(*info, NowPlayingInfoKey::album);
    track.sourceBundleID = std::move(sourceBundleID);
    // A rate above 0.01 counts as playing; a missing or non-numeric rate counts as 0, so 1.0 is
    // playing and 0.0 is not.
    track.isPlaying = numberFor(*info, NowPlayingInfoKey::playbackRate).value_or(0) > 0.01;
    track.elapsedTime = numberFor(*info, NowPlayingInfoKey::elapsedTime);
    // Elapsed time and duration stay absent when the map lacks them or holds a non-number.
    track.totalDuration = numberFor(*info, NowPlayingInfoKey::duration);
    return track;
}

} // namespace tw
