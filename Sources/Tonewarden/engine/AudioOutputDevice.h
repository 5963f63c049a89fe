#pragma once

#include "Platform/AudioHardware.h"

#include <string>
#include <string_view>

namespace tw {

// One device that can play sound, as one poll of the device list saw it. `uid` is the identity
// that is stored and compared everywhere; `id` is the device's object ID in this run and its
// identity in lists and menus. A plain value: any thread may hold its own copy.
struct AudioOutputDevice {
    std::string uid;
    std::string name; // the UID when the device has no readable name
    AudioObjectID id = kAudioObjectUnknown;
    bool isDefault = false; // the system default output at the time of the poll

    bool operator==(const AudioOutputDevice&) const = default;
};

// The UIDs of the private aggregate devices the engine builds around its process taps begin
// with this. They are plumbing, not places the user can send sound to.
inline constexpr std::string_view privateAggregateUIDPrefix = "app.tonewarden.aggregate.";

inline bool isPrivateAggregateUID(std::string_view uid)
{
    return uid.starts_with(privateAggregateUIDPrefix);
}

} // namespace tw
