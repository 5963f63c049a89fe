#pragma once

#include "Platform/AudioHardware.h"
#include "Platform/linux/PipeWireTapPath.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tw {

// The life of the paths of the applications that want a level or output of their own (holds),
// with every move in one place. One path per held application:
//   held      made (parked) with the hold. follow() makes it live, at the hold's level on its
//             output, as soon as the application has a client on the server (so it is ready
//             before the first stream: the session manager links a new stream before anyone
//             knows whose it is), and parks it a grace after the application left;
//   tapped    adopt(): an aggregate device made for the application takes the path, its IO
//             block replacing the hold's level; the streams stay where they are. While tapped,
//             follow() keeps the device's path live or parked the same way;
//   held      giveBack(): a stopping or destroyed aggregate device hands the path back;
//   released  setHolds() without the application, or releaseAll(): its streams are sent back
//             and it plays on until they are relinked elsewhere, which the caller waits for;
//   gone      forgetReleased(), or drop() with the server (made again once it is back: live at
//             once for the applications whose paths were live, before their clients come back,
//             so that the session manager has taken up their capture sinks by the time they
//             play, and parked a grace later if they do not).
// Paths of aggregate devices without a hold are the devices' own; follow() only makes them live
// or parked.
//
// Threads: everything with the connection's lock held.
class PipeWireApplicationPaths {
public:
    using Clock = std::chrono::steady_clock;
    // What a path is made on: the server's objects of the current connection.
    struct Server {
        PipeWireConnection& connection;
        PipeWireGraph& graph;
        PipeWireIOFilterPool& filters;
        LogSink* logSink = nullptr;
    };
    // An aggregate device's path and the applications (bundle IDs) its tap takes in.
    struct Tapped {
        PipeWireTapPath* path = nullptr;
        std::set<std::string> applications;
    };
    // The sink an application plays on when its hold names none, or none that exists: the real
    // default output ("" when there is none).
    struct Outputs {
        std::string defaultOutput;
        std::function<bool(const std::string&)> exists; // whether a real sink has this name
        // Whether any real sink is left. Without one every path is parked (but see
        // `outputGap`): a capture sink would be the only sink, which the session manager makes
        // the default and links every new stream into.
        bool any = true;
    };
    // How long a path into whose capture sink the session manager linked a player that refuses
    // moves stays as it is while no real output exists (a Bluetooth headset switching profile:
    // its sink goes and another comes within a moment). The session manager ends such a player
    // once the sink it linked it to goes: it outlives the gap, and plays on the output that came.
    static constexpr std::chrono::milliseconds outputGap { 500 };

    // `savedTargets`: what the session manager keeps, for every path made here (see
    // PipeWireTapPath::Config); it outlives this.
    PipeWireApplicationPaths(std::chrono::milliseconds grace, SavedStreamTargets* savedTargets)
        : grace_(grace)
        , savedTargets_(savedTargets)
    {
    }

    // Held: the applications (application bundle IDs) that want a level or output of their
    // own. Returns the paths released, whose streams went back.
    std::vector<const PipeWireTapPath*> setHolds(const std::map<std::string, ApplicationHold>& holds);
    bool isHeld(const std::string& application) const { return holds_.count(application) > 0; }

    // Brings every path in line with the applications on the server (`clientBundles`: the
    // bundle ID of each client): held paths for the holds no tap takes in, on their outputs,
    // named by `nameOf` while parked; every path live while one of its applications is there
    // and a real output exists, and parked a grace after (or as the last real output goes, see
    // `outputGap`). Returns when to look again, if ever.
    std::optional<Clock::time_point> follow(const Server& server, const std::map<uint32_t, std::string>& clientBundles,
        const std::vector<Tapped>& tapped, const Outputs& outputs,
        const std::function<std::string(const std::string&)>& nameOf, Clock::time_point now);
    void reconcile(const std::map<uint32_t, std::string>& clientBundles, StreamClaims& claims);
    // A link just made: cut by the held path of its stream if it must not play (see
    // PipeWireTapPath::cutNewFallbackLink()).
    bool cutNewFallbackLink(const PipeWireGraph::Link& link, const std::map<uint32_t, std::string>& clientBundles);

    // Tapped: the held path of one of `applications` (process bundle IDs) that takes
    // `inputChannels`, or null.
    std::unique_ptr<PipeWireTapPath> adopt(const std::set<std::string>& applications, std::uint32_t inputChannels);
    // Held again: the level a path that its aggregate device stops plays at from now on, when
    // it carries a held application that has no other path.
    std::optional<float> holdLevel(const PipeWireTapPath& path) const;
    // Held again: takes back the path of a destroyed aggregate device (null when taken); a path
    // that carries no held application is returned for its device to end.
    std::unique_ptr<PipeWireTapPath> giveBack(std::unique_ptr<PipeWireTapPath> path);

    // Released: those of these released paths still kept, whose streams the caller waits for
    // (see PipeWireTapPath::waitUntilGivenBack()); then gone.
    std::vector<const PipeWireTapPath*> stillReleasing(const std::vector<const PipeWireTapPath*>& released) const;
    void forgetReleased(const std::vector<const PipeWireTapPath*>& released);
    // Released: every held path, when the program ends.
    std::vector<const PipeWireTapPath*> releaseAll();

    // Gone: everything, with the server. `tapped`: the paths of the aggregate devices, which go
    // with it; the held applications whose paths were live are made live first once it is back.
    void drop(const std::vector<const PipeWireTapPath*>& tapped = {});

    // What the held and released paths keep about streams (PipeWireTapPath::rememberedStreams).
    std::size_t rememberedStreams() const;

private:
    // The held application a path carries, or "".
    std::string heldApplication(const PipeWireTapPath& path) const;

    std::chrono::milliseconds grace_;
    SavedStreamTargets* savedTargets_;
    std::map<std::string, ApplicationHold> holds_; // by application bundle ID
    std::map<std::string, std::unique_ptr<PipeWireTapPath>> held_; // by application bundle ID
    std::vector<std::unique_ptr<PipeWireTapPath>> releasing_;
    // The held applications whose paths were live when the server went (see drop()).
    std::set<std::string> liveBeforeLoss_;
    // Since when no real output exists.
    std::optional<Clock::time_point> noOutputSince_;
};

} // namespace tw
