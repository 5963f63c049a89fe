#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

// Names reserved for an audio driver running in a process of its own. The application's engine
// runs in process, so nothing serves, calls or looks these up yet.

namespace tw {

struct TonewardenIPC {
    TonewardenIPC() = delete;
    // The name such a driver would be reached under on the bus.
    static constexpr std::string_view machServiceName = "app.tonewarden.driver";
};

// The operations such a driver would answer, each through a reply callback. Not part of the
// library's public interface: the rest of the program must not depend on it.
class TonewardenDriverXPC {
public:
    using FlagReply = std::function<void(bool)>;
    // Bundle ID to current level.
    using LevelsReply = std::function<void(std::map<std::string, float>)>;

    virtual ~TonewardenDriverXPC() = default;

    virtual void setGain(const std::string& bundleID, float gain, std::int64_t fadeMillis, FlagReply reply) = 0;
    virtual void setMute(const std::string& bundleID, bool muted, FlagReply reply) = 0;
    virtual void setRouting(const std::string& bundleID, const std::string& deviceUID, FlagReply reply) = 0;
    virtual void currentLevels(LevelsReply reply) = 0;
    virtual void reset(FlagReply reply) = 0;
};

} // namespace tw
