#include "Tonewarden/engine/SettingsStore.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <type_traits>

namespace tw {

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
    auto profiles = decode<std::vector<Profile>>(profilesKey);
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

    auto duckRule = decode<DuckRule>(duckRuleKey).value_or(defaultDuckRule());
    migrateBrowsersIntoDucked(duckRule);

    bool pauseOnHeadphoneDisconnect = readPlain<bool>(pauseOnHeadphoneDisconnectKey).value_or(true);

    auto focusCandidates = decode<std::set<std::string>>(focusCandidatesKey).value_or(std::set<std::string> {});

    std::map<std::string, AudioApp> persistedApps;
    for (auto& app : decode<std::vector<AudioApp>>(appsStateKey).value_or(std::vector<AudioApp> {}))
        persistedApps.emplace(app.bundleID, std::move(app)); // the first record of a bundle ID wins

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

template <class T>
std::optional<T> SettingsStore::decode(const std::string& key)
{
    auto stored = defaults_.object(key);
    if (!stored)
        return std::nullopt;
    if (auto* data = std::get_if<Data>(&*stored)) {
        auto json = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
        if (!json.is_discarded())
            if (auto value = decodeJSON<T>(json))
                return value;
    }
    keepUnreadable(key);
    return std::nullopt;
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

void SettingsStore::keepUnreadable(const std::string& key)
{
    auto stored = defaults_.object(key);
    if (!stored)
        return;
    const std::string copyKey = key + undecodableSuffix;
    // Once per distinct value: a value left unread across launches is not written again.
    if (defaults_.object(copyKey) != stored)
        defaults_.set(copyKey, *stored);
    logger_.error("Could not read the stored value of " + key + "; using its default. The stored value is kept under "
        + copyKey);
}

} // namespace tw
