#pragma once

#include "Platform/AudioHardware.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tw {

// An immutable picture of the audio objects and the value of every property they have: the
// reads of PipeWireAudioHardware are answered from the latest table, and its change
// notifications are the differences between two tables.
//
// Scope: a property stored in the global scope answers every scope, except the device streams
// and the volume, which are stored per scope.
//
// Threads: built on one thread, then shared read-only.
class AudioPropertyTable {
public:
    using Value = std::variant<std::vector<AudioObjectID>, std::uint32_t, std::int32_t, float,
        std::optional<std::string>, AudioStreamBasicDescription>;
    struct Entry {
        Value value;
        bool settable = false;
        bool operator==(const Entry&) const = default;
    };
    using Change = std::pair<AudioObjectID, AudioObjectPropertyAddress>;

    // An object that exists, with or without properties.
    void addObject(AudioObjectID object);
    void set(AudioObjectID object, const AudioObjectPropertyAddress& address, Value value, bool settable = false);

    bool hasObject(AudioObjectID object) const { return objects_.count(object) > 0; }
    // The entry, or the status that says why there is none: kAudioHardwareBadObjectError for an
    // unknown object, kAudioHardwareUnknownPropertyError for a property it does not have.
    const Entry* find(AudioObjectID object, const AudioObjectPropertyAddress& address, OSStatus& status) const;
    // A typed read: kAudioHardwareBadPropertySizeError when the property has another type.
    template <class T>
    OSStatus read(AudioObjectID object, const AudioObjectPropertyAddress& address, T& value) const
    {
        OSStatus status = kAudioHardwareNoError;
        const Entry* entry = find(object, address, status);
        if (!entry)
            return status;
        const T* held = std::get_if<T>(&entry->value);
        if (!held)
            return kAudioHardwareBadPropertySizeError;
        value = *held;
        return kAudioHardwareNoError;
    }
    static std::uint32_t dataSize(const Value& value);

    // The properties whose value differs in `after`, for objects that exist in both.
    static std::vector<Change> changes(const AudioPropertyTable& before, const AudioPropertyTable& after);

private:
    std::set<AudioObjectID> objects_;
    std::map<Change, Entry> entries_;
};

} // namespace tw
