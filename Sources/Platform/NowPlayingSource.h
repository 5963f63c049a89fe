#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tw {

// One value of the now-playing information: text, a flag or a number.
using NowPlayingValue = std::variant<bool, std::int64_t, double, std::string>;
using NowPlayingInfo = std::map<std::string, NowPlayingValue>;

// The keys of the now-playing information that the program reads.
namespace NowPlayingInfoKey {
    inline constexpr std::string_view title = "kMRMediaRemoteNowPlayingInfoTitle";
    inline constexpr std::string_view artist = "kMRMediaRemoteNowPlayingInfoArtist";
    inline constexpr std::string_view album = "kMRMediaRemoteNowPlayingInfoAlbum";
    inline constexpr std::string_view playbackRate = "kMRMediaRemoteNowPlayingInfoPlaybackRate";
    inline constexpr std::string_view elapsedTime = "kMRMediaRemoteNowPlayingInfoElapsedTime"; // seconds
    inline constexpr std::string_view duration = "kMRMediaRemoteNowPlayingInfoDuration"; // seconds
}

// The system's now-playing service: what is playing and which process plays it.
//
// Threads: requests are made on the main thread; completions run later on the main thread,
// never inside the request call. A request that returns false will never complete (the
// service is not there); one that returns true completes at most once in a correct
// implementation, but callers do not rely on it: the source is outside the program.
class NowPlayingSource {
public:
    using InfoCompletion = std::function<void(std::optional<NowPlayingInfo>)>;
    using ProcessCompletion = std::function<void(std::int32_t processID)>;

    virtual ~NowPlayingSource() = default;
    // The information of the current item; absent when the answer could not be read as a map
    // with text keys. An empty map means nothing is known.
    virtual bool requestNowPlayingInfo(InfoCompletion completion) = 0;
    // The process ID of the application that plays; less than 1 when there is none.
    virtual bool requestNowPlayingApplicationPID(ProcessCompletion completion) = 0;
};

} // namespace tw
