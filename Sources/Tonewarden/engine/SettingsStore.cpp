#include "Tonewarden/engine/SettingsStore.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <type_traits>

namespace tw {

namespace {
    // How an error names one entry of a stored list: its place, and what it says it is.
    std::string describeEntry(const nlohmann::json& entry, size_t index)
    {
        std::string text = "entry " + std::to_string(index + 1);
        auto quoted = [](const std::string& value) { return "\"" + value + "\""; };
        if (entry.is_string())
            return text + " (" + quoted(entry.get<std::string>()) + ")";
        if (!entry.is_object())
            return text;
        for (const char* key : { "bundleID", "name" })
            if (auto found = entry.find(key); found != entry.end() && found->is_string())
                return text + " (" + key + " " + quoted(found->get<std::string>()) + ")";
        return text;
    }

    std::string numberText(double value)
    {
        std::ostringstream out;
        out << value;
        return out.str();
    }
}

DuckRule SettingsStore::defaultDuckRule()
{
    return DuckRule(DuckRule::defaultMeetingApps(), DuckRule::defaultMusicApps(), 0.3f, 300, 1500);
}

SettingsStore::SettingsStore(Defaults& defaults, Logger logger)
    : defaults_(defaults)
    , logger_(std::move(logger))
{
}

SettingsStore::Snapshot SettingsStore::load()
{
    auto profiles = decodeEntries<Profile>(profilesKey);
    if (!profiles)
        profiles = std::vector<Profile> { Profile(Uuid::random(), "Default", {}, Date::now()) };

    std::optional<Uuid> activeProfileID;
    if (auto text = readPlain<std::string>(activeProfileIDKey)) {
        activeProfileID = Uuid::parse(*text);
        if (!activeProfileID)
            keepUnreadable(activeProfileIDKey);
    }

    float masterGain = defaultMasterGain;
    if (auto stored = readPlain<double>(masterGainKey)) {
        // Not finite, or too large for a float, would reach the mixer as garbage.
        if (std::isfinite(*stored) && std::fabs(*stored) <= std::numeric_limits<float>::max())
            masterGain = static_cast<float>(*stored);
        else
            keepUnreadable(masterGainKey);
    }

    auto outputDeviceUID = readPlain<std::string>(outputDeviceUIDKey);
    bool hasCompletedOnboarding = readPlain<bool>(onboardingCompletedKey).value_or(false);

    auto duckRule = decodeDuckRule().value_or(defaultDuckRule());
    migrateBrowsersIntoDucked(duckRule);

    bool pauseOnHeadphoneDisconnect = readPlain<bool>(pauseOnHeadphoneDisconnectKey).value_or(true);

    std::set<std::string> focusCandidates;
    for (auto& id : decodeEntries<std::string>(focusCandidatesKey).value_or(std::vector<std::string> {}))
        focusCandidates.insert(std::move(id));

    std::map<std::string, AudioApp> persistedApps;
    for (auto& app : decodeEntries<AudioApp>(appsStateKey).value_or(std::vector<AudioApp> {}))
        persistedApps.emplace(app.bundleID, std::move(app)); // the first record of a bundle ID wins

    // Gains outside 0...1 reach the state and the views as they are (the engine alone would
    // clamp them). They are read clamped; the stored value stays until the setting is saved.
    masterGain = clampedGain(masterGain, masterGainKey);
    duckRule.targetGain = clampedGain(duckRule.targetGain, duckRuleKey);
    for (auto& profile : *profiles)
        for (auto& app : profile.apps)
            app.gain = clampedGain(app.gain, profilesKey + " (" + profile.name + ", " + app.bundleID + ")");
    for (auto& [id, app] : persistedApps)
        app.gain = clampedGain(app.gain, appsStateKey + " (" + id + ")");

    return Snapshot {
        std::move(*profiles),
        activeProfileID,
        masterGain,
        std::move(outputDeviceUID),
        hasCompletedOnboarding,
        std::move(duckRule),
        pauseOnHeadphoneDisconnect,
        std::move(focusCandidates),
        std::move(persistedApps),
    };
}

// Browsers joined the default ducked set after rules had been saved; add them once to a saved
// rule too. Later removals by the user stand, since the flag stays set.
void SettingsStore::migrateBrowsersIntoDucked(DuckRule& rule)
{
    if (readPlain<bool>(browsersInDuckedKey).value_or(false))
        return;
    rule.duckedBundleIDs.insert(DuckRule::browserApps().begin(), DuckRule::browserApps().end());
    encodeAndWrite(duckRuleKey, rule);
    defaults_.setBool(browsersInDuckedKey, true);
}

void SettingsStore::persistProfiles(const std::vector<Profile>& profiles)
{
    encodeAndWrite(profilesKey, profiles);
}

void SettingsStore::persistActiveProfile(const std::optional<Uuid>& id)
{
    if (id)
        defaults_.setString(activeProfileIDKey, id->string());
    else
        defaults_.remove(activeProfileIDKey);
}

void SettingsStore::persistOutputDevice(const std::optional<std::string>& uid)
{
    if (uid)
        defaults_.setString(outputDeviceUIDKey, *uid);
    else
        defaults_.remove(outputDeviceUIDKey);
}

void SettingsStore::persistDuckRule(const DuckRule& rule)
{
    encodeAndWrite(duckRuleKey, rule);
}

void SettingsStore::persistFocusCandidates(const std::set<std::string>& bundleIDs)
{
    encodeAndWrite(focusCandidatesKey, bundleIDs);
}

void SettingsStore::persistAppsState(const std::vector<AudioApp>& apps)
{
    encodeAndWrite(appsStateKey, apps);
}

float SettingsStore::clampedGain(float gain, const std::string& where) const
{
    float clamped = std::clamp(gain, 0.0f, 1.0f);
    if (clamped != gain)
        logger_.error("The stored gain " + numberText(gain) + " in " + where + " is outside 0...1; using "
            + numberText(clamped));
    return clamped;
}

std::optional<nlohmann::json> SettingsStore::storedJSON(const std::string& key)
{
    auto stored = defaults_.object(key);
    if (!stored)
        return std::nullopt;
    if (auto* data = std::get_if<Data>(&*stored)) {
        auto json = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
        if (!json.is_discarded())
            return json;
    }
    keepUnreadable(key);
    return std::nullopt;
}

// One unreadable entry costs only itself: the others are used, and the stored list is copied
// aside (see keepUnreadable) so the next save of the list does not lose the one left out. A list
// none of whose entries can be read counts as unreadable, so its setting takes its default.
template <class T>
std::optional<std::vector<T>> SettingsStore::decodeEntries(const std::string& key)
{
    auto json = storedJSON(key);
    if (!json)
        return std::nullopt;
    if (!json->is_array()) {
        keepUnreadable(key);
        return std::nullopt;
    }
    std::vector<T> entries;
    std::vector<std::string> leftOut;
    for (size_t index = 0; index < json->size(); ++index) {
        if (auto entry = decodeJSON<T>((*json)[index]))
            entries.push_back(std::move(*entry));
        else
            leftOut.push_back(describeEntry((*json)[index], index));
    }
    reportLeftOut(key, leftOut);
    if (entries.empty() && !leftOut.empty())
        return std::nullopt;
    return entries;
}

// The rule's two lists are read entry by entry; any other fault makes the whole rule unreadable.
std::optional<DuckRule> SettingsStore::decodeDuckRule()
{
    auto json = storedJSON(duckRuleKey);
    if (!json)
        return std::nullopt;
    std::vector<std::string> leftOut;
    if (json->is_object()) {
        for (const char* list : { "triggerBundleIDs", "duckedBundleIDs" }) {
            auto found = json->find(list);
            if (found == json->end() || !found->is_array())
                continue;
            nlohmann::json kept = nlohmann::json::array();
            for (size_t index = 0; index < found->size(); ++index) {
                if ((*found)[index].is_string())
                    kept.push_back((*found)[index]);
                else
                    leftOut.push_back(std::string(list) + " " + describeEntry((*found)[index], index));
            }
            *found = std::move(kept);
        }
    }
    auto rule = decodeJSON<DuckRule>(*json);
    if (!rule) {
        keepUnreadable(duckRuleKey);
        return std::nullopt;
    }
    reportLeftOut(duckRuleKey, leftOut);
    return rule;
}

void SettingsStore::reportLeftOut(const std::string& key, const std::vector<std::string>& entries)
{
    if (entries.empty())
        return;
    const std::string copyKey = copyAside(key);
    for (const auto& entry : entries)
        logger_.error("Could not read " + entry + " of " + key + "; it is left out. The stored value is kept under "
            + copyKey);
}

template <class T>
void SettingsStore::encodeAndWrite(const std::string& key, const T& value)
{
    auto json = encodeJSON(value);
    if (!json) {
        logger_.error("Could not encode " + key + " (a number is not finite); the stored value is unchanged");
        return;
    }
    // Invalid UTF-8 in a name is replaced rather than failing the whole list.
    auto text = json->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    defaults_.setData(key, dataFromString(text));
}

template <class T>
std::optional<T> SettingsStore::readPlain(const std::string& key)
{
    std::optional<T> value;
    if constexpr (std::is_same_v<T, bool>)
        value = defaults_.boolValue(key);
    else if constexpr (std::is_same_v<T, double>)
        value = defaults_.doubleValue(key);
    else
        value = defaults_.stringValue(key);
    if (!value && defaults_.object(key))
        keepUnreadable(key);
    return value;
}

std::string SettingsStore::copyAside(const std::string& key)
{
    const std::string copyKey = key + undecodableSuffix;
    auto stored = defaults_.object(key);
    // Once per distinct value: a value left unread across launches is not written again.
    if (stored && defaults_.object(copyKey) != stored)
        defaults_.set(copyKey, *stored);
    return copyKey;
}

void SettingsStore::keepUnreadable(const std::string& key)
{
    if (!defaults_.object(key))
        return;
    const std::string copyKey = copyAside(key);
    logger_.error("Could not read the stored value of " + key + "; using its default. The stored value is kept under "
        + copyKey);
}

} // namespace tw
