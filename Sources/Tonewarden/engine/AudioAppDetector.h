#pragma once

#include "Platform/Poller.h"
#include "Platform/Workspace.h"
#include "Tonewarden/engine/CoreAudioProcessMonitor.h"
#include "TonewardenCore/Models.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// Turns each poll of the process monitor into the mixer's view of the world: the applications
// to list, which of them play now, which use the microphone, and the poll itself. It joins the
// audio system's process objects with the workspace's running applications, which give the
// names and decide what counts as an application.
//
// Threads: detect() and merge() may run on any thread (they read the hardware and the
// workspace, both thread-safe); the pollers from runningAudioApps() follow Poller's rules and
// run both on the background executor. icon() is for views on the main thread. Holds only
// references to the hardware and the workspace, which must outlive the detector and every poller
// it started; copies are cheap.
class AudioAppDetector {
public:
    struct DetectionResult {
        // One per running application that is a known audio application or holds an audio
        // client, never a hidden one; gain 1, not muted, following the default output. Live
        // ones first, then by name (case-insensitive, localized), equal names by bundle ID.
        std::vector<AudioApp> apps;
        // Application identifiers (helpers cut) of the processes playing / recording now, hidden
        // ones left out. Daemons without a running application count too.
        std::set<std::string> liveBundleIDs;
        std::set<std::string> micBundleIDs;
        CoreAudioProcessMonitor::Snapshots snapshots; // the poll, unchanged

        bool operator==(const DetectionResult&) const = default;
    };

    AudioAppDetector(const AudioHardware& hardware, const Workspace& workspace);

    // One poll of the process monitor, merged.
    DetectionResult detect() const;
    // The result for one poll, with the running applications of this moment.
    DetectionResult merge(CoreAudioProcessMonitor::Snapshots snapshots) const;

    // One result per poll of the process monitor (every 150 ms), polled and merged on
    // `background`, delivered on `main`: the first at once. Destroying the poller stops it.
    std::unique_ptr<Poller<DetectionResult>> runningAudioApps(Executor& background, Executor& main,
        Scheduler& scheduler, std::function<void(DetectionResult)> deliver) const;

    // The application a process identifier belongs to: everything before the first ".helper"
    // (any case), or the identifier itself. "com.google.Chrome.helper.Renderer" belongs to
    // "com.google.Chrome".
    static std::string applicationBundleID(std::string_view processBundleID);

    // The list order: live first, then by name (localized, case ignored), then by bundle ID,
    // so rows with equal names never swap between ticks whatever order they arrive in.
    static void sortForListing(std::vector<AudioApp>& apps, const std::set<std::string>& live);

    // The icon of the first running application with exactly this bundle identifier, asked
    // afresh at each call; nothing when there is none or it has no icon.
    static std::optional<IconRef> icon(const Workspace& workspace, const std::string& bundleID);

    const CoreAudioProcessMonitor& processMonitor() const { return processMonitor_; }

private:
    static const std::set<std::string>& hiddenBundleIDs();
    // Whether a process's media role marks event sounds ("Event", "Notification", any case),
    // which are kept out of the lists like the hidden bundle IDs.
    static bool isEventRole(std::string_view mediaRole);
    static const std::set<std::string>& knownAudioApps();

    CoreAudioProcessMonitor processMonitor_;
    const Workspace* workspace_;
};

} // namespace tw
