/*
 * Keeps one capture path per held application and moves it through held, tapped, released and gone
 * as holds, aggregate devices and the server change. setHolds() sets which applications are held
 * and moves the paths of the others into releasing_, which owns them until forgetReleased() or
 * drop(). follow() makes missing held paths, routes them, makes every path live or parked, and
 * returns the earliest time it must run again. adopt() takes a path out of held_ for an aggregate
 * device, and giveBack() puts it back only when held_ has none for its application. drop() empties
 * everything but holds_ and liveBeforeLoss_, so the next follow() rebuilds the held paths.
 */
#include "Platform/linux/PipeWireApplicationPaths.h"

#include "Platform/ApplicationBundleID.h"
#include "Platform/Uuid.h"

#include <algorithm>

namespace tw {

std::vector<const PipeWireTapPath*> PipeWireApplicationPaths::setHolds(const std::map<std::string, ApplicationHold>& holds)
{
    // An output chosen in Tonewarden since is the newest choice.
    for (auto& [application, path] : held_) {
        // This compares each path's old hold with its new one, so it must run before holds_ is
        // replaced below.
        auto was = holds_.find(application);
        auto now = holds.find(application);
        if (was != holds_.end() && now != holds.end() && was->second.outputUID != now->second.outputUID)
            path->forgetOutputChosenElsewhere();
    }
    holds_ = holds;
    std::vector<const PipeWireTapPath*> released;
    for (auto it = held_.begin(); it != held_.end();) {
        auto hold = holds_.find(it->first);
        if (hold != holds_.end()) {
            // A hold that stays only updates the path's level, which may have changed.
            it->second->hold(hold->second.gain);
            ++it;
            continue;
        }
        // The streams go back before the path moves to releasing_, where it keeps playing until
        // they are relinked; the returned pointers stay valid as long as releasing_ owns the
        // paths.
        it->second->restoreStreams();
        released.push_back(it->second.get());
        releasing_.push_back(std::move(it->second));
        it = held_.erase(it);
    }
    return released;
}

std::optional<PipeWireApplicationPaths::Clock::time_point> PipeWireApplicationPaths::follow(const Server& server,
    const std::map<uint32_t, std::string>& clientBundles, const std::vector<Tapped>& tapped, const Outputs& outputs,
    const std::function<std::string(const std::string&)>& nameOf, Clock::time_point now)
{
    // Both forms go in, so a lookup by an application bundle ID or by a process's own bundle ID
    // finds it.
    std::set<std::string> present; // the applications on the server, and each process's bundle ID
    for (const auto& [client, bundleID] : clientBundles) {
        present.insert(bundleID);
        present.insert(applicationBundleID(bundleID));
    }
    std::optional<Clock::time_point> next;
    // next keeps the earliest time any path asks to be looked at again, and stays empty when none
    // asks.
    auto lookAt = [&](Clock::time_point when) {
        if (!next || when < *next)
            next = when;
    };
    if (outputs.any)
        noOutputSince_.reset();
    else if (!noOutputSince_)
        noOutputSince_ = now;
    // Example: the last real sink goes at t. Calls before t+500 ms keep paths holding refusing
    // players as they are and ask for a look at t+500 ms; the first call at or after then parks
    // them too.
    const bool outputsGone = noOutputSince_ && now - *noOutputSince_ >= outputGap;
    auto follow = [&](PipeWireTapPath& path, bool here) {
        if (noOutputSince_) {
            // A path into whose capture sink the session manager linked a player that refuses
            // moves stays as it is for a moment (the session manager would end the player with
            // the sink); every other path is parked at once.
            if (!outputsGone && !path.isParked() && path.holdsRefusingPlayers()) {
                lookAt(*noOutputSince_ + outputGap);
                return;
            }
            path.park();
            return;
        }
        if (auto when = path.followPresence(here, now, grace_))
            lookAt(*when);
    };
    auto isTapped = [&](const std::string& application) {
        return std::any_of(tapped.begin(), tapped.end(), [&](const Tapped& entry) {
            const auto& captured = entry.path->capturedApplications();
            return std::any_of(captured.begin(), captured.end(),
                [&](const std::string& bundleID) { return applicationBundleID(bundleID) == application; });
        });
    };
    for (const auto& [application, hold] : holds_) {
        // A tapped application's path belongs to its aggregate device, so no held path is made for
        // it here.
        if (isTapped(application))
            continue;
        auto& path = held_[application];
        if (!path) {
            PipeWireTapPath::Config config;
            // The UID carries the own-name prefix, so the path's capture sink is known as ours by
            // its name alone.
            config.uid = std::string(PipeWireTapPath::ownNamePrefix) + "hold." + Uuid::random().string();
            config.name = nameOf(application);
            config.savedTargets = savedTargets_;
            path = std::make_unique<PipeWireTapPath>(server.connection, server.graph, server.filters, config, server.logSink);
            path->hold(hold.gain);
        }
        // The output another mixer sent it to, while that is there, then its own, then the default.
        const std::string& chosen = path->outputChosenElsewhere();
        // The hold's output counts only when it is not one of our capture sinks and exists; an
        // empty outputUID falls through to the default, and with no default either no output is
        // set.
        bool routed = !hold.outputUID.empty() && !PipeWireTapPath::isOwnName(hold.outputUID) && outputs.exists(hold.outputUID);
        if (const std::string& output = !chosen.empty() && outputs.exists(chosen) ? chosen
                : routed                                                         ? hold.outputUID
                                                                                 : outputs.defaultOutput;
            !output.empty())
            path->setOutput(output);
        // The captured set only grows: each process bundle ID that maps to the application is
        // added to those already there.
        auto captured = path->capturedApplications();
        captured.insert(application);
        for (const auto& [client, bundleID] : clientBundles)
            if (applicationBundleID(bundleID) == application)
                captured.insert(bundleID);
        path->setCapture(std::move(captured));
        if (path->isParked())
            path->setName(nameOf(application));
        // Back after the server went: live at once if it was then, before its clients are back.
        follow(*path, present.count(application) > 0 || liveBeforeLoss_.count(application) > 0);
        // Once the path is live or the application is back, the memory of the server loss has done
        // its work.
        if (!path->isParked() || present.count(application))
            liveBeforeLoss_.erase(application);
    }
    // A device's path is live while any process bundle ID its tap takes in has a client.
    for (const auto& entry : tapped)
        follow(*entry.path, std::any_of(entry.applications.begin(), entry.applications.end(),
                                [&](const std::string& bundleID) { return present.count(bundleID) > 0; }));
    return next;
}

void PipeWireApplicationPaths::reconcile(const std::map<uint32_t, std::string>& clientBundles, StreamClaims& claims)
{
    for (auto& [application, path] : held_)
        path->reconcile(clientBundles, claims);
    // Released paths are only watched until their streams are relinked elsewhere.
    for (auto& path : releasing_)
        path->followGivenBack();
}

bool PipeWireApplicationPaths::cutNewFallbackLink(const PipeWireGraph::Link& link,
    const std::map<uint32_t, std::string>& clientBundles)
{
    // any_of stops at the first path that cuts the link.
    return std::any_of(held_.begin(), held_.end(),
        [&](const auto& entry) { return entry.second->cutNewFallbackLink(link, clientBundles); });
}

std::unique_ptr<PipeWireTapPath> PipeWireApplicationPaths::adopt(const std::set<std::string>& applications,
    std::uint32_t inputChannels)
{
    // The first bundle ID, in set order, whose application has a held path with the same channel
    // count wins; that path leaves held_ and belongs to the caller.
    for (const auto& bundleID : applications) {
        auto held = held_.find(applicationBundleID(bundleID));
        if (held == held_.end() || held->second->config().inputChannels != inputChannels)
            continue;
        auto path = std::move(held->second);
        held_.erase(held);
        return path;
    }
    return nullptr;
}

std::string PipeWireApplicationPaths::heldApplication(const PipeWireTapPath& path) const
{
    for (const auto& bundleID : path.capturedApplications())
        if (holds_.count(applicationBundleID(bundleID)))
            return applicationBundleID(bundleID);
    return {};
}

std::optional<float> PipeWireApplicationPaths::holdLevel(const PipeWireTapPath& path) const
{
    std::string application = heldApplication(path);
    // There is no level either when held_ already has a path for that application, so giveBack()
    // never replaces one.
    if (application.empty() || held_.count(application))
        return std::nullopt;
    return holds_.at(application).gain;
}

std::unique_ptr<PipeWireTapPath> PipeWireApplicationPaths::giveBack(std::unique_ptr<PipeWireTapPath> path)
{
    auto level = holdLevel(*path);
    if (!level)
        return path;
    path->hold(*level);
    // The path is filed under its held application, where follow() picks it up again.
    held_[heldApplication(*path)] = std::move(path);
    return nullptr;
}

std::vector<const PipeWireTapPath*> PipeWireApplicationPaths::stillReleasing(const std::vector<const PipeWireTapPath*>& released) const
{
    std::vector<const PipeWireTapPath*> still;
    for (const auto& path : releasing_)
        if (std::find(released.begin(), released.end(), path.get()) != released.end())
            still.push_back(path.get());
    return still;
}

void PipeWireApplicationPaths::forgetReleased(const std::vector<const PipeWireTapPath*>& released)
{
    // This destroys the paths, so the pointers in released must not be used afterwards.
    std::erase_if(releasing_, [&](const auto& path) {
        return std::find(released.begin(), released.end(), path.get()) != released.end();
    });
}

std::vector<const PipeWireTapPath*> PipeWireApplicationPaths::releaseAll()
{
    // With no holds left, every held path is released.
    return setHolds({});
}

std::size_t PipeWireApplicationPaths::rememberedStreams() const
{
    std::size_t count = 0;
    for (const auto& [application, path] : held_)
        count += path->rememberedStreams();
    for (const auto& path : releasing_)
        count += path->rememberedStreams();
    return count;
}

void PipeWireApplicationPaths::drop(const std::vector<const PipeWireTapPath*>& tapped)
{
    // The applications whose paths, held or tapped, were live are noted before the paths are
    // destroyed; holds_ stays, so the next follow() remakes their paths and treats them as
    // present.
    for (const auto& [application, path] : held_)
        if (!path->isParked())
            liveBeforeLoss_.insert(application);
    for (const auto* path : tapped)
        if (auto application = heldApplication(*path); !application.empty() && !path->isParked())
            liveBeforeLoss_.insert(application);
    noOutputSince_.reset();
    held_.clear();
    releasing_.clear();
}

} // namespace tw
