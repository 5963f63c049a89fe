#pragma once

#include "Platform/Defaults.h"
#include "Platform/Logger.h"
#include "TonewardenCore/Models.h"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tw {

// The one reader of every stored setting and the writer of the structured ones (kept as JSON
// data in the defaults). AppState writes the three plain settings itself through defaults().
// Main thread only; holds no cache, so every persist… call writes through at once.
//
// A stored value that cannot be read falls back to its default, but is first copied to
// "<key>.undecodable" (once per distinct value) and logged, so the next save of that setting
// does not destroy it (a list a later version wrote, a hand-edited file). Lists (profiles,
// saved applications, focus candidates, the duck rule's two sets) are read entry by entry: an
// entry that cannot be read is left out and named in the log, the others are used, and the
// whole stored list is copied aside the same way. Stored gains are read clamped to 0...1.
class SettingsStore {
public:
    struct Snapshot {
        std::vector<Profile> profiles;
        std::optional<Uuid> activeProfileID;
        float masterGain;
        std::optional<std::string> outputDeviceUID;
        bool hasCompletedOnboarding;
        DuckRule duckRule;
        bool pauseOnHeadphoneDisconnect;
        std::set<std::string> focusCandidateBundleIDs;
        std::map<std::string, AudioApp> persistedApps; // by bundle ID
    };

    static inline const std::string profilesKey = "tonewarden.profiles";
    static inline const std::string activeProfileIDKey = "tonewarden.activeProfileID";
    static inline const std::string masterGainKey = "tonewarden.masterGain";
    static inline const std::string outputDeviceUIDKey = "tonewarden.outputDeviceUID";
    static inline const std::string onboardingCompletedKey = "tonewarden.onboardingCompleted";
    static inline const std::string duckRuleKey = "tonewarden.duckRule";
    static inline const std::string browsersInDuckedKey = "tonewarden.duckRule.browsersInDuckedV1";
    static inline const std::string pauseOnHeadphoneDisconnectKey = "tonewarden.pauseOnHeadphoneDisconnect";
    static inline const std::string focusCandidatesKey = "tonewarden.focusCandidates";
    static inline const std::string appsStateKey = "tonewarden.appsState";
    // Appended to a key to name the copy of a stored value that could not be read.
    static inline const std::string undecodableSuffix = ".undecodable";

    static constexpr float defaultMasterGain = 0.7f;
    // Meeting apps trigger, music apps and browsers are ducked to 0.3 over 300 ms, back after 1.5 s.
    static DuckRule defaultDuckRule();

    explicit SettingsStore(Defaults& defaults, Logger logger = Logger("SettingsStore"));

    Defaults& defaults() const { return defaults_; }

    // Every setting or its default. Writes only the duck rule and its migration flag, the first
    // time it runs on a set of defaults (plus any ".undecodable" copies).
    Snapshot load();

    // Each writes its one key. JSON values are encoded first; a value that cannot be encoded
    // (a gain that is not finite) is not written and the stored one stays.
    void persistProfiles(const std::vector<Profile>& profiles);
    void persistActiveProfile(const std::optional<Uuid>& id); // absent removes the key
    void persistOutputDevice(const std::optional<std::string>& uid); // absent removes the key
    void persistDuckRule(const DuckRule& rule);
    void persistFocusCandidates(const std::set<std::string>& bundleIDs);
    // Callers pass their whole current application list; exactly that list is stored.
    void persistAppsState(const std::vector<AudioApp>& apps);

private:
    // The stored JSON of a key; absent when missing, or unreadable (then kept, see keepUnreadable).
    std::optional<nlohmann::json> storedJSON(const std::string& key);
    // A stored list, entry by entry.
    template <class T>
    std::optional<std::vector<T>> decodeEntries(const std::string& key);
    std::optional<DuckRule> decodeDuckRule();
    // Logs each entry left out of the list at `key`, once the stored value is copied aside.
    void reportLeftOut(const std::string& key, const std::vector<std::string>& entries);
    float clampedGain(float gain, const std::string& where) const;
    template <class T>
    void encodeAndWrite(const std::string& key, const T& value);
    // Reads a plain value of one type; a value of another type is rescued and reads as absent.
    template <class T>
    std::optional<T> readPlain(const std::string& key);
    void keepUnreadable(const std::string& key);
    // Copies the stored value to "<key>.undecodable" (once per distinct value); returns that key.
    std::string copyAside(const std::string& key);
    void migrateBrowsersIntoDucked(DuckRule& rule);

    Defaults& defaults_;
    Logger logger_;
};

} // namespace tw
