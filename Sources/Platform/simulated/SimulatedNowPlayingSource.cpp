/*
 * Scripts a now-playing service. Tests set its item, process ID, availability and answering mode;
 * each request is counted, then answered through the main executor. togglePlayback flips the
 * item's rate.
 */
#include "Platform/simulated/SimulatedNowPlayingSource.h"

namespace tw {

SimulatedNowPlayingSource::SimulatedNowPlayingSource(Executor& mainExecutor)
    : mainExecutor_(mainExecutor)
{
}

void SimulatedNowPlayingSource::playDemoTrack(std::int32_t playerProcessID)
{
    info_ = NowPlayingInfo {
        { std::string(NowPlayingInfoKey::title), std::string("Night Drive") },
        { std::string(NowPlayingInfoKey::artist), std::string("The Quiet Hours") },
        { std::string(NowPlayingInfoKey::album), std::string("Low Light") },
        { std::string(NowPlayingInfoKey::playbackRate), 1.0 },
        { std::string(NowPlayingInfoKey::elapsedTime), 42.0 },
        { std::string(NowPlayingInfoKey::duration), 215.0 },
    };
    processID_ = playerProcessID;
}

void SimulatedNowPlayingSource::setInfo(std::optional<NowPlayingInfo> info)
{
    info_ = std::move(info);
}

void SimulatedNowPlayingSource::togglePlayback()
{
    if (!info_)
        return;
    auto& rate = (*info_)[std::string(NowPlayingInfoKey::playbackRate)];
    const double* current = std::get_if<double>(&rate);
    // A rate that is not a positive double (zero, negative, or another type) becomes 1.0, and a
    // positive one becomes 0.0.
    rate = (current && *current > 0) ? 0.0 : 1.0;
}

template <class Completion, class Value>
void SimulatedNowPlayingSource::answer(Completion completion, Value value)
{
    if (answering_ == Answering::never)
        return;
    int times = answering_ == Answering::twice ? 2 : 1;
    // The completion and value are captured by copy, so an answer carries the state at request
    // time even if setInfo runs before the executor does.
    for (int i = 0; i < times; ++i)
        mainExecutor_.post([completion, value] { completion(value); });
}

bool SimulatedNowPlayingSource::requestNowPlayingInfo(InfoCompletion completion)
{
    ++infoRequests_;
    // The request is counted before the availability check, so refused requests still show in
    // infoRequests.
    if (!infoAvailable_)
        return false;
    answer(std::move(completion), info_);
    return true;
}

bool SimulatedNowPlayingSource::requestNowPlayingApplicationPID(ProcessCompletion completion)
{
    ++applicationRequests_;
    if (!applicationAvailable_)
        return false;
    answer(std::move(completion), processID_);
    return true;
}

} // namespace tw
