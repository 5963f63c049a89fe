#pragma once

#include "Platform/Date.h"
#include "Platform/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The values every subsystem passes around, and their stored JSON forms. Plain values: a copy
// shares nothing, so any thread may hold its own copy; a single value is not synchronised.

namespace tw {

// One application in the mixer. `bundleID` is its identity and `name` its display name; both
// are set at creation and are not meant to change. The gain is 0...1 by convention only.
struct AudioApp {
    AudioApp(std::string bundleID, std::string name, float gain, bool muted,
        std::optional<std::string> routedDeviceUID = std::nullopt);

    std::string bundleID;
    std::string name;
    float gain;
    bool muted;
    // Absent: the application follows the system default output.
    std::optional<std::string> routedDeviceUID;

    const std::string& id() const { return bundleID; }
    // All five fields: two records of one application with different gains differ.
    bool operator==(const AudioApp&) const = default;
};

// A saved volume layout. `id` is its identity, set at creation.
struct Profile {
    Profile(Uuid id, std::string name, std::vector<AudioApp> apps,
        std::optional<std::string> focusModeID, Date updatedAt);
    Profile(Uuid id, std::string name, std::vector<AudioApp> apps, Date updatedAt);

    Uuid id;
    std::string name;
    std::vector<AudioApp> apps; // in list order
    std::optional<std::string> focusModeID; // carried and stored; nothing sets it
    Date updatedAt; // creation or last edit

    bool operator==(const Profile&) const = default;
};

// The auto-duck settings. Values are not limited to a range.
struct DuckRule {
    DuckRule(std::set<std::string> triggerBundleIDs, std::set<std::string> duckedBundleIDs,
        float targetGain, std::int64_t fadeMillis, std::int64_t restoreDelayMillis);

    std::set<std::string> triggerBundleIDs; // microphone use by these starts ducking
    std::set<std::string> duckedBundleIDs; // these are turned down while ducking
    float targetGain;
    std::int64_t fadeMillis;
    std::int64_t restoreDelayMillis;

    bool operator==(const DuckRule&) const = default;

    // Built once on first use; thread-safe.
    static const std::set<std::string>& defaultMeetingApps(); // the default trigger set
    static const std::set<std::string>& browserApps();
    static const std::set<std::string>& defaultMusicApps(); // the default ducked set, browsers included
};

// JSON forms: one object per value, one key per field, named after the field. Encoding gives
// absent when a number is not finite (the whole value fails). Decoding gives absent when a
// required key is missing or any value has the wrong JSON type, for the value and for every
// list or object that holds it; unknown keys are ignored and null optional keys read as absent.
// Defined for AudioApp, Profile, DuckRule, std::string, and lists and sets of them as used
// by the stored settings.
template <class T>
std::optional<nlohmann::json> encodeJSON(const T& value);
template <class T>
std::optional<T> decodeJSON(const nlohmann::json& json);

} // namespace tw

template <>
struct std::hash<tw::AudioApp> {
    size_t operator()(const tw::AudioApp& app) const noexcept;
};

template <>
struct std::hash<tw::Profile> {
    size_t operator()(const tw::Profile& profile) const noexcept;
};

template <>
struct std::hash<tw::DuckRule> {
    size_t operator()(const tw::DuckRule& rule) const noexcept;
};
