#pragma once

#include "Platform/Logger.h"
#include "Platform/linux/PipeWireGraph.h"
#include "Platform/linux/PipeWireIOFilter.h"
#include "Platform/linux/PresenceGrace.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tw {

class PipeWireTapPath;
class SavedStreamTargets;

// Which path holds each audio stream (by object serial), so that two paths never pull one
// stream between them, and a path sends back only streams that nobody holds.
using StreamClaims = std::map<uint64_t, const PipeWireTapPath*>;

// The PipeWire objects behind one private aggregate device and its tap: a private capture sink
// that the session manager manages (class Audio/Sink, so that PulseAudio clients play into it
// too; named "app.tonewarden.*" and left out of the device list; gone with our client) in the
// output sink's channel layout, so that the server mixes each stream into it for the output's
// speakers as it would mix it there untouched, a strip of a shared filter (one node for every
// path on the same output sink) that reads the sink's monitor and plays on the output sink,
// channel to channel of the same position, over passive links of our own,
// and, while capturing, the tapped processes' output streams moved into the capture sink with
// the "default" metadata key target.object. The session manager does the moves, but for a
// stream that plays already on the path's output: the path links that one itself, so that no
// cycle misses it (see takeOver()). If the program dies, the capture sink and links of ours go
// with our client: the session manager plays a moved stream on the default output (its target
// names a sink that is gone), and leaves one carried in over our links (it refuses moves) linked
// nowhere, as it takes it for linked at home still. A marker key on each such stream
// ("tonewarden.tap") keeps its previous targets, or its home, for the clean-up after such a
// crash (giveBackLeftovers()).
//
// The path's life is a State, changed only by enter(); the capture sink is there only while
// live, so the desktop's device lists show it only while its application is on the server and an
// output exists. Within live, each stream goes through two passages of its own: taken over
// (takeOver(): linked in by the path's own links, switched just after an output cycle, then left
// to the session manager) and given back (restoreStreams(): its own targets written back, the
// path's links kept until the session manager linked it elsewhere). A path never plays into a
// capture sink: an output named like one of ours is no output.
//
// Threads: everything with the connection's lock held (or on its loop thread); reconcile() and
// the queries read the graph.
class PipeWireTapPath {
public:
    static constexpr const char* markerKey = "tonewarden.tap";
    // The prefix of every node this program names (capture sinks, filters), of this run or another.
    static constexpr std::string_view ownNamePrefix = "app.tonewarden.";

    struct Config {
        std::string uid; // the capture sink's node.name
        std::string name; // its node.description: what the desktop's device lists show
        std::string outputUID; // the output sink's node.name
        // The tap's channels: 1 gives the block the mean of the output's channels; any other
        // number, every channel of the output's layout.
        std::uint32_t inputChannels = 2;
        // The outputs the session manager keeps for applications (it outlives the path; null:
        // none kept).
        SavedStreamTargets* savedTargets = nullptr;
    };

    // Parked.
    PipeWireTapPath(PipeWireConnection& connection, PipeWireGraph& graph, PipeWireIOFilterPool& filters,
        Config config, LogSink* logSink);
    // Destroys links and capture sink, gives its strip back and gives up its claims. Streams still moved stay
    // where they are: restoreStreams() first.
    ~PipeWireTapPath();

    // Whether a node name is one of this program's (a capture sink or filter, of this run or another).
    static bool isOwnName(const std::string& nodeName) { return nodeName.starts_with(ownNamePrefix); }
    // The sink the PulseAudio server makes while there is no output: it plays nothing.
    static constexpr std::string_view placeholderName = "auto_null";

    enum class State {
        // Nothing on the server: no capture sink, strip or links. The streams it holds keep the
        // targets they have and nothing is written about them (their outputs are gone: any
        // target written would name a node the session manager cannot find, and it would keep
        // no output for their application). Entered from live (unplug, or the applications
        // away for the grace): pending take-overs are dropped, the capture sink goes first,
        // then links, carried streams' links and the strip. While parked, a link the session
        // manager gives a held stream to an output that comes back is cut as soon as it is seen
        // (unlinkElsewhere()). Left when an output is known and its applications are there.
        parked,
        // Capture sink, strip on the output and links. Entered from parked (an output is known):
        // the capture sink is made, a strip taken, and once the session manager has taken the
        // capture sink up, each stream it holds is pointed at it, its own target written after
        // it again once its output is there (keepOwnTargets()); until then no stream is pointed
        // there, and new ones are held back. While live, reconcile() moves streams in, carries other
        // applications' streams that land here, and keeps the links. Left for parked, and at
        // the end by giving every stream back.
        live,
    };
    // While live, every stream the path keeps anything about is one record with one phase (see
    // Stream), changed only by enter(): taking over a stream that plays already, holding it,
    // carrying one that refuses moves in or another application's out, and giving it back.
    State state() const { return sink_ ? State::live : State::parked; }
    // The one transition between the states; no change when the path is in `state` already, or
    // when it cannot go live (no output known yet, or no capture sink could be made).
    void enter(State state);
    void unpark() { enter(State::live); }
    void park() { enter(State::parked); }
    bool isParked() const { return state() == State::parked; }
    // Follows whether its applications are on the server: live while they are, parked once they
    // have been away for `grace` from `now`. Returns when to look again, if ever.
    std::optional<std::chrono::steady_clock::time_point> followPresence(bool present,
        std::chrono::steady_clock::time_point now, std::chrono::steady_clock::duration grace);

    PipeWireTapPath(const PipeWireTapPath&) = delete;
    PipeWireTapPath& operator=(const PipeWireTapPath&) = delete;

    const Config& config() const { return config_; }
    // The capture sink's description from the next time it is made.
    void setName(std::string name) { config_.name = std::move(name); }
    // The block the path runs from the next cycle on (null: silence); see
    // PipeWireIOFilter::Strip::setBlock(). It follows the path onto another output.
    void setBlock(const IOBlock* block);

    // Brings the objects in line with the graph: links what can be linked, and while capturing
    // moves the output streams of the captured applications in (also ones that appear later, of
    // any of their processes) and sends back streams of other applications that the session
    // manager routed into the capture sink. `clientApplications`: the bundle ID of each client.
    void reconcile(const std::map<uint32_t, std::string>& clientApplications, StreamClaims& claims);
    // Cuts a link the session manager just made of a new stream of the path's applications to an
    // output, before it was pointed at the capture sink (or while it is held back): it would play
    // the stream at full for the cycles until the next reconcile() moves it in, which is late on
    // a busy machine. True when it was cut. (One known to refuse moves is left to reconcile().)
    bool cutNewFallbackLink(const PipeWireGraph::Link& link, const std::map<uint32_t, std::string>& clientApplications);
    // Whether a stream that refuses moves is linked into the capture sink: the session manager
    // ends one it linked there when the capture sink goes.
    bool holdsRefusingPlayers() const;
    // Whether the path claimed a stream that refuses moves and is still making its own links of
    // it into its capture sink (or has yet to): until they run, a path that carried the stream
    // plays it on.
    bool isLinkingIn(uint64_t serial) const;
    // The applications (bundle IDs) whose streams the path takes in.
    void setCapture(std::set<std::string> applications) { capturedApplications_ = std::move(applications); }
    const std::set<std::string>& capturedApplications() const { return capturedApplications_; }
    bool isCapturing() const { return !capturedApplications_.empty(); }
    // Points the output at another sink (node.name): the path moves to a strip of that sink's
    // filter with its block; the links follow at the next reconcile(). For an output of another
    // layout, reconcile() then makes the capture sink anew in that layout, under a name of its
    // own (config().uid follows), and moves the streams there once the session manager has
    // taken it up; the capture sink in use plays them until then. So does an output whose
    // layout changes while it plays.
    void setOutput(const std::string& outputUID);
    // The output (node.name) another mixer sent one of its held streams to, where the path
    // plays since; "" when none was. Kept until forgetOutputChosenElsewhere().
    const std::string& outputChosenElsewhere() const { return sentTo_; }
    void forgetOutputChosenElsewhere() { sentTo_.clear(); }
    // Plays what the capture sink takes in at `gain` (0...1), with no IO block of a caller: the
    // path holds its applications at their level while no aggregate device owns it.
    void hold(float gain);
    // Every object exists and is linked: audio can flow.
    bool isAlive() const;
    // The streams the path keeps anything about (one record each, see Stream); the ones that are
    // gone are forgotten at the next reconcile().
    std::size_t rememberedStreams() const;
    // Stops capturing: puts back each moved stream's previous targets.
    void restoreStreams();
    // Drops the path's own links of a stream once the session manager linked it elsewhere (it
    // was given back, or moved by the user), as the session manager does with its own.
    // reconcile() does it too.
    void followGivenBack();
    // Waits until every stream that the paths `givingBack` returns put back (restoreStreams())
    // is linked somewhere else, or gone, or for `timeout`: false when that passed first. The
    // connection's lock is released meanwhile (held exactly once, see
    // PipeWireConnection::waitUntil()), so `givingBack` is asked anew at each look: a path may
    // be gone since.
    static bool waitUntilGivenBack(PipeWireConnection& connection,
        const std::function<std::vector<const PipeWireTapPath*>()>& givingBack, Duration timeout);
    // Whether the stream's targets are the ones a crashed run of this path left (`marker` is the
    // marker key's value); returns the targets to restore, absent when the marker is unreadable.
    struct SavedTargets {
        std::optional<PipeWireMetadata::Value> targetObject;
        std::optional<PipeWireMetadata::Value> targetNode;
        // The target.node written beside the move (the stream's own target again), if any.
        std::optional<PipeWireMetadata::Value> writtenNode;
        // Not moved but carried in over the path's links (it refuses moves): the node.name of the
        // sink it goes back to.
        std::string home;
    };
    static std::optional<std::pair<std::string, SavedTargets>> parseMarker(const std::string& marker);
    static std::string makeMarker(const std::string& deviceUID, const SavedTargets& saved);
    // How long from `now` until just after the output ran a graph cycle (ns, monotonic clock),
    // when a stream that plays is best moved; absent when that is now, or when the output
    // runs no cycles. When to look again, if a cycle is due and has not run yet.
    static std::optional<std::int64_t> untilEarlyInCycle(std::int64_t now, std::optional<PipeWireIOFilter::Cycle> cycle);
    // Whether the stream appeared less than justStartedFor ago.
    static bool justStarted(const PipeWireNode& stream);
    static constexpr auto justStartedFor = std::chrono::milliseconds(250);
    // Gives every stream that a run of this program left moved (it crashed, or was killed) the
    // targets it had before, once the capture sink its marker names is gone, and drops the marker.
    // One it left carried in (it refuses moves) is linked back home.
    static void giveBackLeftovers(PipeWireConnection& connection, PipeWireGraph& graph, const Logger& logger);
    // Writes back the targets a stream had before it was moved. target.node is left as it is
    // when someone else wrote it since, unless `staleNode`.
    static void giveBackTargets(PipeWireMetadata& metadata, uint32_t node, const SavedTargets& saved, bool staleNode);

private:
    struct OwnLink;
    using LinkMap = std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<OwnLink>>; // by (output port, input port)
    struct Standby;
    // enter()'s two ways, each doing what its state says on entry.
    void goLive();
    void goParked();
    // The capture sink, links and strip go from the server, in the order that costs no output a
    // cycle.
    void removeFromServer();
    // Gives up this path's claim on a stream, if it holds one.
    void releaseClaim(uint64_t serial);
    // Every stream restoreStreams() put back is linked somewhere else, or gone.
    bool restoredStreamsRelinked() const;

    // A stream the path keeps anything about, by its object serial: one of its applications'
    // (claimed, so that no other path pulls it between them), or another application's that
    // landed in the capture sink.
    struct Stream {
        enum class Phase {
            // One of its applications' that refuses moves, or whose application's output is away
            // (no target may be written on it, see awayOutput()), where the session manager
            // linked it, until carryRefusedIn() links it in.
            waiting,
            // One of its applications' that appeared while the session manager has not yet
            // taken up the capture sink: nothing is written for it (pointed at a sink the session
            // manager does not have, it would be linked to the default output all the same), and
            // the session manager's link of it to an output is cut as soon as it is seen, so that
            // it is never heard at full. Moved in once the capture sink is taken up (see
            // takenUp()); `home` is the output that link went to.
            heldBack,
            // It plays on the path's output already and is moved in by its metadata just after
            // the output ran a cycle: the path cannot link it itself (takeOver()).
            movingIn,
            // It plays on the path's output already: linked into the capture sink by the path's
            // own links with the strip silent; they run, and its link to the output is cut just
            // after the output ran a cycle, when it is taken over (takeOver()).
            takingOver,
            // In the capture sink, pointed here by its metadata (its own target written after
            // ours, so that the session manager keeps that one for the application), which the
            // session manager moved it by.
            held,
            // Held as above, but taken over: it plays over the path's own links, which the
            // session manager, pointed here as well, cannot make a second time. The strip stays
            // silent until its link to the output is seen gone (see finishSwitches()); the path's
            // links go once the session manager linked it elsewhere (see followGivenBack()).
            // Held by its metadata alone once the path's own links go with the path's objects
            // (see removeFromServer()).
            takenOver,
            // One that refuses moves, or may not be written on: played into the capture sink
            // over the path's own links, while the session manager knows it linked at its home
            // sink; the session manager's links of it elsewhere are cut once those run.
            carriedIn,
            // Carried in as above while nothing else plays here, with the strip silent until the
            // session manager's links of it elsewhere are seen cut, just after the output ran a
            // cycle (see carryRefusedIn()): its own links and those would otherwise play it twice
            // for the cycles in between. Carried in on from the cycle after (see hearQuiet()), or
            // at once when another stream comes in.
            carriedInQuiet,
            // Another application's, picked as this output or linked here for good: played on the
            // path's output over the path's own links, at its own level.
            carriedOut,
            // Another application's, linked here for no target of its own: that link is cut.
            turnedAway,
            // Let go: its own targets written back (or, carried in, linked back home by links that
            // outlive this program); the path's own links of it go once the session manager has
            // linked it elsewhere.
            givenBack,
        };
        // Which phase may follow which (see enter(), which refuses any other change). Every
        // phase may also end: its stream goes, or the path lets go of it.
        struct Moves {
            Phase from;
            std::initializer_list<Phase> to;
        };
        // A new record: one of its applications' stream, as reconcile() finds it (held back,
        // moved in, to be taken over, or left to wait to be carried in), or another application's
        // that landed in the capture sink. (Taken over and carried in quiet only follow another.)
        static constexpr std::initializer_list<Phase> firstPhases = { Phase::waiting, Phase::heldBack, Phase::movingIn,
            Phase::takingOver, Phase::held, Phase::carriedOut, Phase::turnedAway };
        static constexpr Moves moves[] = {
            // Carried in once its links elsewhere may be cut (quiet while nothing else plays
            // here); given back while it waits.
            { Phase::waiting, { Phase::carriedIn, Phase::carriedInQuiet, Phase::givenBack } },
            // Again at each look (its new links to outputs cut); moved in, taken over or left to
            // wait once the capture sink is taken up; given back while held back.
            { Phase::heldBack,
                { Phase::heldBack, Phase::held, Phase::waiting, Phase::movingIn, Phase::takingOver, Phase::givenBack } },
            // Held once the move is asked (or waits, if it refuses moves or its output is away);
            // held back again when the capture sink was made anew and is not taken up yet.
            { Phase::movingIn, { Phase::held, Phase::waiting, Phase::heldBack, Phase::givenBack } },
            // Taken over at its switch (held, should it have no links of the path's own); moved
            // in by the session manager when its own links fail or another stream comes in; held
            // back as movingIn.
            { Phase::takingOver, { Phase::takenOver, Phase::held, Phase::movingIn, Phase::heldBack, Phase::givenBack } },
            // Left to wait when its own output is away as the capture sink is made anew (see
            // repointMoved()); given back.
            { Phase::held, { Phase::waiting, Phase::givenBack } },
            // Held by its metadata alone once the path's own links go with the path's objects;
            // otherwise as held.
            { Phase::takenOver, { Phase::held, Phase::waiting, Phase::givenBack } },
            // Again at each look (linked anew where its links broke); given back.
            { Phase::carriedIn, { Phase::carriedIn, Phase::givenBack } },
            // Again at each look, as carriedIn; carried in on once its links elsewhere are seen
            // cut, or another stream comes in; given back (the strip plays at once).
            { Phase::carriedInQuiet, { Phase::carriedInQuiet, Phase::carriedIn, Phase::givenBack } },
            // Again at each look (linked anew where the output changed); turned away once it names
            // no target; taken in as a new one of its own once its application is captured here.
            { Phase::carriedOut,
                { Phase::carriedOut, Phase::turnedAway, Phase::heldBack, Phase::held, Phase::waiting, Phase::movingIn,
                    Phase::takingOver } },
            // Carried out once it picks the capture sink; taken in as carriedOut.
            { Phase::turnedAway,
                { Phase::carriedOut, Phase::heldBack, Phase::held, Phase::waiting, Phase::movingIn, Phase::takingOver } },
            // Taken in again, as a new one, once its application is captured here again.
            { Phase::givenBack, { Phase::heldBack, Phase::held, Phase::waiting, Phase::movingIn, Phase::takingOver } },
        };
        // Whether `phase` is one of `phases` (none is none of them).
        static constexpr bool among(std::optional<Phase> phase, std::initializer_list<Phase> phases)
        {
            return phase && std::find(phases.begin(), phases.end(), *phase) != phases.end();
        }
        // Whether `to` may follow `from` (none: a new record; to none: its end).
        static constexpr bool mayFollow(std::optional<Phase> from, std::optional<Phase> to)
        {
            if (!to)
                return true;
            if (!from)
                return among(to, firstPhases);
            for (const auto& row : moves)
                if (row.from == *from)
                    return among(to, row.to);
            return false;
        }
        // Held either way: moved in by its metadata, or taken over by the path's own links.
        static constexpr std::initializer_list<Phase> heldPhases = { Phase::held, Phase::takenOver };
        bool isHeld() const { return among(phase, heldPhases); }
        // Carried in, quiet or not.
        static constexpr std::initializer_list<Phase> carriedInPhases = { Phase::carriedIn, Phase::carriedInQuiet };
        bool isCarriedIn() const { return among(phase, carriedInPhases); }
        static const char* nameOf(Phase phase);
        Phase phase = Phase::waiting;
        uint32_t node = 0;
        // Held: the targets it had before, and the names of the nodes they name, so that they
        // are found again under new IDs and serials when the outputs were gone meanwhile (empty:
        // none, or none known).
        SavedTargets saved;
        std::string objectName;
        std::string nodeName;
        // Held: a fact remembered about the metadata, not a phase: its own target was written
        // while the session manager surely knew its node, so the target the session manager keeps
        // for the application names it (see keepOwnTargets()).
        bool ownTargetKept = false;
        // When the path last pointed it at the capture sink (see pointedHereOrNowhere()).
        std::optional<std::chrono::steady_clock::time_point> pointedAt;
        // The newest link (by serial) when it was moved: a link to an output it has after that
        // is the session manager's, not the one it played on before the move.
        uint64_t linksBefore = 0;
        // A switch from the links it plays on to others: taken over (the links it had cut, the
        // strip silent), carried in quiet (the session manager's links elsewhere cut, the strip
        // silent), carried out through its gate (its link here cut, the gate silent) or turned
        // away (its link here cut). The strip or gate stays silent until the graph shows the
        // links in `cut` (by serial) gone, and plays from the next cycle on (see
        // finishSwitches()). The server now and then acts on a cut a cycle late: opened at the
        // cut asked, both would carry that cycle.
        struct Switch {
            std::set<uint64_t> cut;
            // When they were asked cut; none while no switch is under way.
            std::optional<std::chrono::steady_clock::time_point> asked;
        };
        Switch switching;
        // The path's own links of it, the node.name of the sink they go to, and when they were
        // asked for.
        std::vector<std::unique_ptr<OwnLink>> links;
        std::string into;
        std::chrono::steady_clock::time_point since;
        // Carried in (or held back): the node.name of the sink the session manager linked it to
        // ("" while none is known), where it goes back.
        std::string home;
        // Carried out, one that refuses moves: the session manager's link of it into the capture
        // sink may not be cut for a moment (see mayCut()), and it would be heard twice meanwhile.
        // So it plays to the output through a strip of its own (its gate, a pass-through of the
        // output's filter), silent until that link goes just after the output ran a cycle, and
        // is heard once at every moment: in the capture sink, then at its own level.
        struct Gate {
            PipeWireIOFilter::Strip* strip = nullptr; // none while it is carried out straight
            LinkMap links;
            bool open = false;
        };
        Gate gate;
        // Carried in, one whose ports had another layout than the capture sink's: the layout its
        // adapter is given (see fitsLayout()), so that it mixes itself for the capture sink's
        // speakers as for an output of that shape; the one it was last asked for, and when.
        // Given back, it goes home in its home's layout.
        std::optional<ChannelLayout> shape;
        std::optional<ChannelLayout> askedShape;
        std::chrono::steady_clock::time_point askedAt;
        // Given back: whether the caller waits until it is linked elsewhere; and, for one that
        // was carried in, whether it is still to be linked home (once its ports have its home's
        // layout), and its links sent home, which outlive this program: their proxies are kept
        // only until the server made them (see followGivenBack()).
        struct GivingBack {
            bool awaitsRelink = false;
            bool homeDue = false;
            std::vector<std::unique_ptr<OwnLink>> homeLinks;
        };
        GivingBack givingBack;
        // Only that its log line was written, not a phase: the path cut a link of it to
        // another sink (logged once per stream).
        bool cutElsewhere = false;

        bool claimed() const { return phase != Phase::carriedOut && phase != Phase::turnedAway; }
    };
    // The one change of a stream's phase, or its end (none). On entry it makes and cuts the
    // stream's links, writes its metadata, holds its strip silent and logs, as each phase says;
    // entering carriedIn, carriedInQuiet or carriedOut again links it anew where its links broke
    // or its sink changed. `home`: where a stream carried in goes back.
    void enter(uint64_t serial, std::optional<Stream::Phase> phase, const std::string& home = {});
    // The streams in one phase, or in any of several (their serials), for a pass that may
    // change them.
    std::vector<uint64_t> streamsIn(std::initializer_list<Stream::Phase> phases) const;
    std::vector<uint64_t> streamsIn(Stream::Phase phase) const { return streamsIn({ phase }); }
    // Moves one of its applications' streams in by its metadata, unless it refuses moves or
    // its application's output is away (see awayOutput()): those are carried in by links.
    void moveIn(const PipeWireNode& stream);
    // The output (node.name) the session manager keeps for the stream's application when it
    // is away: any target written on the stream would make the session manager forget it. ""
    // when it keeps none, or one that is there.
    std::string awayOutput(const PipeWireNode& stream) const;

    const PipeWireNode* captureSink() const;
    // A strip's port for a channel, once the server announced it.
    const PipeWireGraph::Port* stripPort(const PipeWireIOFilter::Strip* strip, bool output, const std::string& channel) const;
    const PipeWireNode* outputSink() const;
    // A capture sink named `name` in `layout`; empty when it could not be made.
    ProxyHandle makeCaptureSink(const std::string& name, const ChannelLayout& layout);
    // The output's channels as its ports show them; empty while that is not known (no output,
    // or the session manager has not configured it yet).
    ChannelLayout outputLayout() const;
    // The layout a capture sink is made in: the output's, as far as it is known.
    ChannelLayout layoutToMake() const;
    // Links monitor to strip, and strip to output; makes the capture sink anew when the
    // output's layout is another.
    void reconcileLinks();
    // Links a capture sink's monitor to a strip and the strip to the output, channel by channel.
    void linkThrough(const PipeWireNode* sink, const PipeWireIOFilter::Strip* strip, const ChannelLayout& layout, LinkMap& links);
    // Makes a capture sink in the output's layout when that is not the capture sink's, and
    // takes it up once it can carry.
    void followOutputLayout();
    std::unique_ptr<Standby> makeStandby(const ChannelLayout& layout);
    void switchToStandby();
    // The path's links are active, so that a stream moved in plays through at once.
    bool linksCarry() const;
    bool carries(const LinkMap& links) const;
    void wantLink(std::set<std::pair<uint32_t, uint32_t>>& wanted, const PipeWireGraph::Port* from,
        const PipeWireGraph::Port* to);
    // Whether a stream that plays already may be moved now, just after the output ran a cycle;
    // if not, the path looks again when that may be.
    bool earlyInCycle();
    // Has the path looked at again in `delay`; false when no timer could be had.
    bool lookAgainIn(std::chrono::nanoseconds delay);
    // Moves a stream that plays already into the path without a gap where it can.
    void takeOver(const PipeWireNode& stream);
    // Leaves the take-overs not yet switched to the session manager.
    void dropPendingHandOvers();
    // Whether a stream other than `stream` is linked into the capture sink.
    bool othersPlayHere(const PipeWireNode& stream) const;
    // The stream's output ports and the capture sink's input ports the path can link itself
    // for a take-over; none where the session manager has to move it.
    std::vector<std::pair<const PipeWireGraph::Port*, const PipeWireGraph::Port*>> handOverPorts(const PipeWireNode& stream) const;
    // When a strip silenced for a switch plays again: from the graph cycle after the one its
    // filter ran last (the switch is made just after a cycle ran, see earlyInCycle()); 0, at once,
    // before any ran.
    static std::int64_t fromNextCycle(const PipeWireIOFilter::Strip& strip);
    // A link of our own; a passive one does not keep the nodes it links running.
    std::unique_ptr<OwnLink> makeLink(const PipeWireGraph::Port& out, const PipeWireGraph::Port& in, bool passive,
        bool lingers = false);
    static std::unique_ptr<OwnLink> createLink(PipeWireConnection& connection, const PipeWireGraph::Port& out,
        const PipeWireGraph::Port& in, bool passive, bool lingers);
    // Links a stream to a sink by links that outlive this program (object.linger), channel by
    // channel; they go with the stream or the sink.
    static void linkLingering(PipeWireConnection& connection, const PipeWireGraph& graph, const PipeWireNode& stream,
        const PipeWireNode& sink, std::vector<std::unique_ptr<OwnLink>>& links);
    // Cuts the links that a moved stream has to other sinks than the capture sink (the
    // server's placeholder aside), as soon as they are seen: one it still plays into beside the
    // capture sink (it would be heard twice, once past the tap), and one the session manager
    // made since the move to the default output while the capture sink it is pointed at was
    // gone or not yet taken up (an output that comes back: it would be heard at full until the
    // capture sink is there). A stream sent to another output in another mixer keeps its link
    // there, and the link it played on before the move stays until the session manager moved it.
    void unlinkElsewhere();
    // Whether a moved stream is pointed at this path's capture sink, or at one that is gone; also
    // while the path's own write pointing it here may not have come back from the server yet.
    bool pointedHereOrNowhere(const Stream& stream) const;
    static constexpr auto writeEchoPatience = std::chrono::milliseconds(500);
    // Takes a held stream that another mixer sent to another output as the user's choice of
    // output for the path (see outputChosenElsewhere()), and moves it in again.
    void followSentElsewhere();
    // Takes a target the session manager gave a moved stream after the move as the stream's own.
    void keepLateTargets();
    // Forgets what it kept about streams that are gone.
    void forgetGoneStreams();
    // Sends another application's stream that was pointed or linked here to the output the
    // path plays to (cutting its link here at once), where it plays at its own level.
    void sendOutForeignStreams(const std::map<uint32_t, std::string>& clientApplications, const StreamClaims& claims);
    // Links a stream into a sink by links of the path's own, channel by channel, unless they are
    // there and whole already; true when it made them now.
    bool linkOwn(Stream& record, const PipeWireNode& stream, const PipeWireNode& into);
    // The gate of a stream carried out (see Stream::Gate), taken when missing; false when no
    // strip can be had.
    bool takeGate(Stream& record);
    // Links a stream through its gate to the output; true when it made them now, as linkOwn().
    bool linkThroughGate(Stream& record, const PipeWireNode& stream, const PipeWireNode& output);
    // The gate plays from the next cycle on.
    void openGate(Stream& record);
    void closeGate(Stream& record);
    // A stream the path claims that refuses moves and was linked into another application's
    // capture sink (picked there by name) would be heard at that application's level: it plays
    // into this path's capture sink over links of the path's own instead, and its links into the
    // other capture sink are cut.
    void carryRefusedIn();
    // Asks for a link of a stream's cut for its switch (see Stream::Switch).
    void cutForSwitch(Stream& record, uint32_t link);
    // Opens the strip or gate of each switch whose cut links the graph shows gone, from the next
    // cycle on; after `switchPatience` without, at once.
    // A turned-away stream's switch is the session manager's: seen linked nowhere, it is asked to
    // look at its streams again.
    void finishSwitches();
    static constexpr auto switchPatience = std::chrono::milliseconds(500);
    // Ends a carried-in stream's quiet (see Stream::Phase::carriedInQuiet): the strip plays from
    // `from` (see PipeWireIOFilter::Strip::silenceUntil()) unless another stream holds it silent,
    // and the stream goes on carried in.
    void hearQuiet(uint64_t serial, std::int64_t from);
    // The one writer of the strip's silence, which belongs to the streams whose switch needs it:
    // a take-over until its switch (and, held, until the links cut then are seen gone), a
    // carried-in stream while quiet. `hold`: `holder` holds it silent; otherwise it lets go, and
    // the strip plays from `playFrom` (see PipeWireIOFilter::Strip::silenceUntil()) once no
    // stream holds it. No holder: the path itself lets go of every hold (its streams given back).
    void holdStripSilent(const Stream* holder, bool hold, std::int64_t playFrom = 0);
    // The path's own links of a stream into the capture sink run, and so does the path.
    bool ownLinksRun(const Stream& record) const;
    // The nodes a stream's own picks name, strongest first: its metadata target.object, then its
    // program's target.object and node.target properties (each that names a node).
    std::vector<const PipeWireNode*> pickedSinks(const PipeWireNode& stream) const;
    // The links of a stream that refuses moves that carryRefusedIn() cuts once the path's own
    // run, with the sinks they go to; also whether it is linked into any sink, and into the
    // capture sink other than by the path's own links. `picked`: the other capture sink it was
    // picked into by name, if any.
    std::vector<std::pair<uint32_t, const PipeWireNode*>> refusedLinksElsewhere(const PipeWireNode& stream,
        const PipeWireNode* picked, bool& linked, bool& linkedHere) const;
    // Whether a carried-in stream's ports are in `layout`, the layout it is to be linked in (see
    // Stream::shape); if not, its own links go, and once it is linked nowhere and idle (its
    // adapter takes no new layout while it runs) it is asked for that layout: false until its
    // ports show it. True for one that is linked by its channels' names as they are.
    bool fitsLayout(Stream& record, const PipeWireNode& stream, const ChannelLayout& layout);
    // Links a carried-in stream given back home once its ports have its home's layout (see
    // Stream::GivingBack).
    void linkHome(Stream& record, const PipeWireNode& stream);
    // Lets go of the streams carryRefusedIn() linked in: each is linked back to its home sink by
    // links that outlive this program (the session manager takes such a stream for linked
    // there still, and would destroy it if the sink it knows it in went), and forgotten.
    void sendRefusedHome();
    // Whether a link of the stream may be cut now. One of a stream that refuses moves waits until
    // it is established: the session manager takes a link of its own that goes before that for
    // a failure, and destroys such a stream then (its player sees it killed). Until its info
    // came, a stream may refuse moves.
    bool mayCut(const PipeWireNode& stream, uint32_t link);
    // How long after a link was seen established it is taken for done by the session manager
    // too (it hears of it at the same time, and acts on it a moment later).
    static constexpr auto linkSettlesIn = std::chrono::milliseconds(30);
    // The stream's output ports and the output's playback ports they go to, channel by channel.
    static std::vector<std::pair<const PipeWireGraph::Port*, const PipeWireGraph::Port*>> outputPorts(const PipeWireGraph& graph,
        const PipeWireNode& stream, const PipeWireNode& output);
    // Points the streams the path holds at its capture sink again, after it was made anew, and
    // writes each stream's own target after (as the session manager keeps the last one written).
    void repointMoved();
    // Writes a moved stream's own target again under its node's current ID where that changed,
    // and once more when the session manager surely knows that node.
    void keepOwnTargets();
    // Whether the session manager has taken up a sink: it configured its ports.
    bool configured(const std::optional<PipeWireMetadata::Value>& targetNode) const;
    bool configured(const PipeWireNode* sink) const;
    // Whether the session manager has taken up the capture sink, so that a stream pointed there
    // is linked there. It finds only sinks it has taken up: a stream pointed at one it has not
    // is linked to the default output after one more look.
    bool takenUp() const { return configured(captureSink()); }
    // Cuts the session manager's links of a new stream to outputs (the server's placeholder
    // aside): made before it was pointed here, they would play it at full (see Phase::heldBack).
    // `home`: the output the last one went to.
    void cutLinksToOutputs(Stream& record, const PipeWireNode& stream);
    // The saved targets of a moved stream under the IDs and serials their nodes have now;
    // absent while a node they name is gone.
    std::optional<SavedTargets> currentTargets(const Stream& stream) const;
    // The node.name of the sink a target names, or "".
    std::string targetName(const std::optional<PipeWireMetadata::Value>& target, bool byNodeID) const;
    // A target a stream's own program set as a property, or none.
    static std::optional<PipeWireMetadata::Value> propertyTarget(const PipeWireNode& stream, const char* key);
    static bool isSink(const PipeWireGraph& graph, uint32_t node);
    // The sinks `node` plays into (its output links), each once: not recorders or meters.
    std::vector<uint32_t> linkedSinks(uint32_t node) const;
    static std::vector<uint32_t> linkedSinks(const PipeWireGraph& graph, uint32_t node);
    bool pointsHere(const std::optional<PipeWireMetadata::Value>& target, bool byNodeID) const;
    // The target the session manager should keep for the stream's application: its own, if known.
    std::optional<PipeWireMetadata::Value> applicationTarget(const SavedTargets& saved) const;
    static void writeHeard(PipeWireMetadata& metadata, uint32_t node, const char* key,
        const std::optional<PipeWireMetadata::Value>& value);

    // The hold's level and block; they outlive the filter that may run the block.
    std::atomic<float> holdGain_ { 1.0f };
    IOBlock holdBlock_;
    // What every gate plays: what it takes in.
    IOBlock gateBlock_;
    PipeWireConnection& connection_;
    PipeWireGraph& graph_;
    PipeWireIOFilterPool& filters_;
    Config config_;
    const std::string firstUID_; // the capture sink's name before it was ever made anew
    unsigned remade_ = 0;
    Logger logger_;
    ProxyHandle sink_;
    ChannelLayout layout_; // the capture sink's
    PipeWireIOFilter::Strip* strip_ = nullptr; // null when no filter could be had
    std::set<const Stream*> stripSilencedBy_; // see holdStripSilent()
    const IOBlock* block_ = nullptr;
    LinkMap links_;
    std::unique_ptr<Standby> standby_; // a capture sink in the output's new layout, until it is taken up
    // Capture sinks made anew that streams refusing moves were linked into by the session
    // manager, which ends such a stream when that sink goes: kept until they are gone.
    struct KeptSink {
        ProxyHandle sink;
        std::set<uint64_t> streams;
    };
    std::vector<KeptSink> keptSinks_;
    std::set<std::string> capturedApplications_;
    std::map<uint64_t, Stream> streams_; // by serial
    uint64_t lastSerialBefore_ = 0; // the newest node when the path went live: streams up to it were playing already
    // The streams it holds are pointed at the capture sink made when the path went live once the
    // session manager has taken it up (see repointMoved()).
    bool repointDue_ = false;
    StreamClaims* claims_ = nullptr;
    spa_source* cycleTimer_ = nullptr;
    std::int64_t lookDue_ = 0; // when cycleTimer_ fires (PipeWireIOFilter::clockNanoseconds())
    std::optional<std::chrono::steady_clock::time_point> firstCycleAwaited_; // since when a take-over waits for the strip's first cycle
    PresenceGrace presence_;
    std::string sentTo_; // see outputChosenElsewhere()
};

} // namespace tw
