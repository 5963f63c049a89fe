/*
 * Wires an AppState to the preview's silent engine, in-memory system volume, simulated media keys
 * and recording sound player, then feeds it detection results built by hand.
 */
#include "Tonewarden/app/PreviewState.h"

namespace tw {

// keys_ is declared before mediaKey_, so it is already built when mediaKey_ is constructed over
// it.
PreviewState::PreviewState(Executor& main, Scheduler& scheduler, Defaults& defaults, const Clock& clock)
    : mediaKey_(keys_, clock)
{
    state_ = std::make_unique<AppState>(AppState::Dependencies {
        main, unusedBackground_, scheduler, defaults, engine_, system_, mediaKey_, sounds_, {}, {}, {}, {} });
}

PreviewState::~PreviewState() = default;

void PreviewState::detect(const std::vector<AudioApp>& apps, const std::set<std::string>& live,
    const std::set<std::string>& microphone)
{
    AudioAppDetector::DetectionResult result;
    result.apps = apps;
    result.liveBundleIDs = live;
    result.micBundleIDs = microphone;
    state_->onDetection(result);
}

} // namespace tw
