#pragma once

#include "Platform/AudioHardware.h"

#include <cstdint>
#include <string>

namespace tw {

// One process object of the audio system as one poll of the process list saw it. A helper
// process keeps its own bundle ID (".helper" and all); consumers fold helpers into their
// application. A plain value: any thread may copy it.
struct ProcessSnapshot {
    std::string bundleID; // as the audio system reports it, unchanged
    std::int32_t pid = 0; // 0 when it could not be read
    AudioObjectID audioObjectID = kAudioObjectUnknown; // what a process tap lists
    bool isRunningOutput = false; // playing
    bool isRunningInput = false; // capturing (microphone)
    std::string mediaRole = {}; // what its output announces ("Music", "Event", ...); empty: nothing

    bool operator==(const ProcessSnapshot&) const = default;
};

} // namespace tw
