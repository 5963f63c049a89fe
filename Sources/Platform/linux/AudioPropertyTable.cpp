/*
 * Holds audio objects and their property entries in a set and in a map keyed by object and
 * address. set registers the object too, find resolves lookups with the scope fallback, and
 * changes compares two tables entry by entry.
 */
#include "Platform/linux/AudioPropertyTable.h"

namespace tw {

namespace {
    bool isScoped(AudioObjectPropertySelector selector)
    {
        return selector == kAudioDevicePropertyStreams || selector == kAudioDevicePropertyVolumeScalar;
    }
}

void AudioPropertyTable::addObject(AudioObjectID object)
{
    objects_.insert(object);
}

void AudioPropertyTable::set(AudioObjectID object, const AudioObjectPropertyAddress& address, Value value, bool settable)
{
    objects_.insert(object);
    entries_[{ object, address }] = { std::move(value), settable };
}

const AudioPropertyTable::Entry* AudioPropertyTable::find(AudioObjectID object,
    const AudioObjectPropertyAddress& address, OSStatus& status) const
{
    if (!hasObject(object)) {
        status = kAudioHardwareBadObjectError;
        return nullptr;
    }
    auto found = entries_.find({ object, address });
    // Only a non-global request for a property other than the streams or volume retries in the
    // global scope; an output-scope volume missing its own entry is reported as unknown.
    if (found == entries_.end() && !isScoped(address.selector) && address.scope != kAudioObjectPropertyScopeGlobal)
        found = entries_.find({ object, { address.selector, kAudioObjectPropertyScopeGlobal, address.element } });
    if (found == entries_.end()) {
        status = kAudioHardwareUnknownPropertyError;
        return nullptr;
    }
    status = kAudioHardwareNoError;
    return &found->second;
}

std::uint32_t AudioPropertyTable::dataSize(const Value& value)
{
    struct {
        // Sizes in bytes for each stored type; a list of three object IDs reports 12.
        std::uint32_t operator()(const std::vector<AudioObjectID>& ids) const { return std::uint32_t(4 * ids.size()); }
        std::uint32_t operator()(std::uint32_t) const { return 4; }
        std::uint32_t operator()(std::int32_t) const { return 4; }
        std::uint32_t operator()(float) const { return 4; }
        std::uint32_t operator()(const std::optional<std::string>&) const { return 8; }
        std::uint32_t operator()(const AudioStreamBasicDescription&) const { return 40; }
    } size;
    return std::visit(size, value);
}

std::vector<AudioPropertyTable::Change> AudioPropertyTable::changes(const AudioPropertyTable& before,
    const AudioPropertyTable& after)
{
    std::vector<Change> changed;
    for (const auto& [key, entry] : after.entries_) {
        // Objects missing from before are skipped, and only entries present in after are compared,
        // by value alone, so a change in settable alone is not reported.
        if (!before.hasObject(key.first))
            continue;
        auto old = before.entries_.find(key);
        if (old == before.entries_.end() || !(old->second.value == entry.value))
            changed.push_back(key);
    }
    return changed;
}

} // namespace tw
