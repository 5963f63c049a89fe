/*
 * Decides which applications the mixer lists and which of them are playing or recording. It
 * combines the per-process audio snapshots from CoreAudioProcessMonitor with the Workspace's
 * running applications. detect takes a snapshot and passes it to merge, which fills the live and
 * microphone sets and the app rows, and sortForListing orders the rows. runningAudioApps repeats
 * detect through a Poller on the background executor and hands each result to deliver on the main
 * executor.
 */
#include "Tonewarden/engine/AudioAppDetector.h"

#include "Platform/ApplicationBundleID.h"
#include "Platform/LocalizedCompare.h"

#include <algorithm>
#include <map>

namespace tw {

AudioAppDetector::AudioAppDetector(const AudioHardware& hardware, const Workspace& workspace)
    : processMonitor_(hardware)
    , workspace_(&workspace)
{
}

const std::set<std::string>& AudioAppDetector::hiddenBundleIDs()
{
    // The program itself and system services that hold audio clients for their own reasons.
    static const std::set<std::string> hidden {
        "app.tonewarden.host",
        "com.apple.CoreSpeech",
        "com.apple.audiomxd",
        "com.apple.audio.Core-Audio-Driver-Service.helper",
        "com.apple.assistantd",
        "com.apple.accessibility.heard",
        "com.apple.universalaccessd",
        "com.apple.cloudpaird",
        "com.apple.controlcenter",
        "com.apple.loginwindow",
        "com.apple.mediaremoted",
        "com.apple.TelephonyUtilities",
        "com.apple.cmio.ContinuityCaptureAgent",
        "com.apple.avconferenced",
        "systemsoundserverd",
        // Linux: the speech service (its output modules are named after it) and the desktop's
        // event-sound player.
        "speech-dispatcher",
        "canberra-gtk-play",
    };
    return hidden;
}

const std::set<std::string>& AudioAppDetector::knownAudioApps()
{
    // Listed whenever they run, so their rows are there before they make their first sound.
    static const std::set<std::string> known {
        "com.spotify.client",
        "com.apple.Music",
        "com.apple.Safari",
        "com.google.Chrome",
        "com.brave.Browser",
        "company.thebrowser.Browser",
        "us.zoom.xos",
        "com.microsoft.teams2",
        "com.microsoft.teams",
        "com.tinyspeck.slackmacgap",
        "com.hnc.Discord",
        "com.apple.FaceTime",
        "com.apple.VoiceMemos",
        "com.apple.Podcasts",
        "com.tdesktop.Telegram",
    };
    return known;
}

std::string AudioAppDetector::applicationBundleID(std::string_view processBundleID)
{
    // Process and application IDs both go through this mapping, so a process's activity is filed
    // under the ID returned here.
    return tw::applicationBundleID(processBundleID);
}

std::optional<IconRef> AudioAppDetector::icon(const Workspace& workspace, const std::string& bundleID)
{
    auto application = workspace.runningApplication(bundleID);
    // An application that is not running, has no icon or has an empty one gives nullopt.
    if (application && application->icon && !application->icon->empty())
        return application->icon;
    return std::nullopt;
}

bool AudioAppDetector::isEventRole(std::string_view mediaRole)
{
    std::string folded(mediaRole);
    // Only ASCII letters are lowered, so "Event" and "NOTIFICATION" match while other bytes pass
    // unchanged.
    std::transform(folded.begin(), folded.end(), folded.begin(),
        [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    return folded == "event" || folded == "notification";
}

AudioAppDetector::DetectionResult AudioAppDetector::detect() const
{
    return merge(processMonitor_.snapshot());
}

AudioAppDetector::DetectionResult AudioAppDetector::merge(CoreAudioProcessMonitor::Snapshots snapshots) const
{
    const auto& hidden = hiddenBundleIDs();
    const auto& known = knownAudioApps();

    std::map<std::string, RunningApplication> running;
    // Applications without a bundle ID are skipped. try_emplace keeps the first application seen
    // for an ID and drops later ones with the same ID.
    for (auto& application : workspace_->runningApplications())
        if (application.bundleIdentifier)
            running.try_emplace(*application.bundleIdentifier, std::move(application));

    DetectionResult result;
    std::set<std::string> audioBundleIDs;
    for (const auto& snapshot : snapshots) {
        std::string applicationID = applicationBundleID(snapshot.bundleID);
        // Desktop event sounds (a shell's clicks and alerts) announce their role: not a
        // source the user mixes.
        bool isEventSound = isEventRole(snapshot.mediaRole);
        // Hidden if either the raw process ID or its mapped application ID is listed, or if the
        // stream is an event sound.
        bool isHidden = hidden.contains(snapshot.bundleID) || hidden.contains(applicationID) || isEventSound;
        if (!isHidden && snapshot.isRunningOutput)
            result.liveBundleIDs.insert(applicationID);
        if (!isHidden && snapshot.isRunningInput)
            result.micBundleIDs.insert(applicationID);
        // Hidden processes that are not event sounds still count as audio here; the row loop below
        // filters hidden IDs again.
        if (!isEventSound)
            audioBundleIDs.insert(std::move(applicationID));
    }

    for (const auto& [bundleID, application] : running) {
        // A running app gets a row if it is on the known list or had any audio snapshot, even one
        // that is not running now. Apps with snapshots that are not running get no row.
        bool isCandidate = known.contains(bundleID) || audioBundleIDs.contains(bundleID);
        if (!isCandidate || hidden.contains(bundleID))
            continue;
        // Without a localized name the row shows the bundle ID.
        result.apps.emplace_back(bundleID, application.localizedName.value_or(bundleID), 1.0f, false);
    }

    sortForListing(result.apps, result.liveBundleIDs);
    // Moved only after the loop has finished reading the snapshots.
    result.snapshots = std::move(snapshots);
    return result;
}

void AudioAppDetector::sortForListing(std::vector<AudioApp>& apps, const std::set<std::string>& live)
{
    // Live apps come first, then the rest. Within each group names are compared case-insensitively
    // by locale, and equal names are ordered by bundle ID, so a live "Zed" comes before a silent
    // "Alpha" and the order is the same on every poll.
    std::stable_sort(apps.begin(), apps.end(), [&](const AudioApp& a, const AudioApp& b) {
        bool aLive = live.contains(a.bundleID);
        if (aLive != live.contains(b.bundleID))
            return aLive;
        if (int order = localizedCaseInsensitiveCompare(a.name, b.name))
            return order < 0;
        return a.bundleID < b.bundleID;
    });
}

std::unique_ptr<Poller<AudioAppDetector::DetectionResult>> AudioAppDetector::runningAudioApps(Executor& background,
    Executor& main, Scheduler& scheduler, std::function<void(DetectionResult)> deliver) const
{
    // The lambda holds its own copy of the detector, but that copy still points at the same
    // Workspace, which must outlive the poller.
    return std::make_unique<Poller<DetectionResult>>(background, main, scheduler, CoreAudioProcessMonitor::interval,
        [detector = *this] { return detector.detect(); }, std::move(deliver));
}

} // namespace tw
