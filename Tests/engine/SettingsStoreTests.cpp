#include "Tonewarden/engine/SettingsStore.h"

#include "Platform/simulated/CapturingLogSink.h"
#include "Platform/simulated/MemoryDefaults.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <limits>

namespace tw {
namespace {

    using Snapshot = SettingsStore::Snapshot;

    // A fixed profile ID, so stored profiles and the active profile compare equal after a reload.
    // It is stored as this same uppercase text, as the string check on the active profile key
    // shows.
    const Uuid workID = *Uuid::parse("6A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9");

    // Returns the keys present in the store, so a test can check which ones a load wrote.
    std::set<std::string> keysOf(const MemoryDefaults& defaults)
    {
        std::set<std::string> keys;
        for (const auto& [key, value] : defaults.snapshot())
            keys.insert(key);
        return keys;
    }

    // Matches the fallback profile list by its shape only, because its ID and updatedAt are new on
    // every load.
    bool isDefaultProfileList(const std::vector<Profile>& profiles)
    {
        return profiles.size() == 1 && profiles[0].name == "Default" && profiles[0].apps.empty()
            && !profiles[0].focusModeID;
    }

    // Every setting stored with a value other than its default, through the store's own writers
    // where it has them.
    void storeNonDefaults(SettingsStore& store, Defaults& defaults)
    {
        store.persistProfiles({ Profile(workID, "Work", { AudioApp("a", "A", 0.5f, true, "dev") }, std::string("f"), Date(10.5)) });
        store.persistActiveProfile(workID);
        // Settings without a persist method are written to the defaults directly.
        defaults.setDouble(SettingsStore::masterGainKey, 0.25);
        store.persistOutputDevice(std::string("usb-dac"));
        defaults.setBool(SettingsStore::onboardingCompletedKey, true);
        store.persistDuckRule(DuckRule({ "us.zoom.xos" }, { "com.spotify.client" }, 0.1f, 50, 60));
        // The browser flag is set so that load's migration does not add browsers to this ducked
        // list. The pause flag is stored as false because its default is true.
        defaults.setBool(SettingsStore::browsersInDuckedKey, true);
        defaults.setBool(SettingsStore::pauseOnHeadphoneDisconnectKey, false);
        store.persistFocusCandidates({ "com.apple.Music", "md.obsidian" });
        store.persistAppsState({ AudioApp("b", "B", 0.9f, false), AudioApp("c", "C", 0.0f, true, "hdmi") });
    }

    class SettingsStoreTest : public ::testing::Test {
    public:
        MemoryDefaults defaults;
        CapturingLogSink log;
        SettingsStore store { defaults, Logger("SettingsStore", &log) };

        void storeNonDefaults() { tw::storeNonDefaults(store, defaults); }

        // The Snapshot that storeNonDefaults should load back. Its fields follow Snapshot's order,
        // and the apps list becomes a map from bundle ID to record.
        static Snapshot nonDefaultSnapshot()
        {
            return Snapshot {
                { Profile(workID, "Work", { AudioApp("a", "A", 0.5f, true, "dev") }, std::string("f"), Date(10.5)) },
                workID,
                0.25f,
                std::string("usb-dac"),
                true,
                DuckRule({ "us.zoom.xos" }, { "com.spotify.client" }, 0.1f, 50, 60),
                false,
                { "com.apple.Music", "md.obsidian" },
                { { "b", AudioApp("b", "B", 0.9f, false) }, { "c", AudioApp("c", "C", 0.0f, true, "hdmi") } },
            };
        }

        static void expectSameSettings(const Snapshot& actual, const Snapshot& expected, const std::string& what)
        {
            // The default list cannot be compared by value, since each load gives it a new ID and
            // date.
            if (isDefaultProfileList(expected.profiles))
                EXPECT_TRUE(isDefaultProfileList(actual.profiles)) << what;
            else
                EXPECT_EQ(actual.profiles, expected.profiles) << what;
            EXPECT_EQ(actual.activeProfileID, expected.activeProfileID) << what;
            EXPECT_EQ(actual.masterGain, expected.masterGain) << what;
            EXPECT_EQ(actual.outputDeviceUID, expected.outputDeviceUID) << what;
            EXPECT_EQ(actual.hasCompletedOnboarding, expected.hasCompletedOnboarding) << what;
            EXPECT_EQ(actual.duckRule, expected.duckRule) << what;
            EXPECT_EQ(actual.pauseOnHeadphoneDisconnect, expected.pauseOnHeadphoneDisconnect) << what;
            EXPECT_EQ(actual.focusCandidateBundleIDs, expected.focusCandidateBundleIDs) << what;
            EXPECT_EQ(actual.persistedApps, expected.persistedApps) << what;
        }

        // Decodes what is stored under the duck rule key, or returns nullopt when nothing is
        // stored there.
        std::optional<DuckRule> storedDuckRule() const
        {
            auto data = defaults.dataValue(SettingsStore::duckRuleKey);
            if (!data)
                return std::nullopt;
            return decodeJSON<DuckRule>(nlohmann::json::parse(stringFromData(*data)));
        }
    };

    // An empty store loads every default, with the fallback profile dated during the load. The
    // only writes are the migration's: the default duck rule and the browser flag, once each, and
    // nothing is logged.
    TEST_F(SettingsStoreTest, FirstLaunchGivesEveryDefaultAndWritesOnlyTheDuckRule)
    {
        Date before = Date::now();
        auto snapshot = store.load();

        ASSERT_TRUE(isDefaultProfileList(snapshot.profiles));
        EXPECT_GE(snapshot.profiles[0].updatedAt, before);
        EXPECT_LE(snapshot.profiles[0].updatedAt, Date::now());
        expectSameSettings(snapshot,
            Snapshot { { Profile(Uuid(), "Default", {}, Date()) }, std::nullopt, 0.7f, std::nullopt, false,
                SettingsStore::defaultDuckRule(), true, {}, {} },
            "first launch");
        EXPECT_EQ(snapshot.duckRule, DuckRule(DuckRule::defaultMeetingApps(), DuckRule::defaultMusicApps(), 0.3f, 300, 1500));

        EXPECT_EQ(keysOf(defaults), (std::set<std::string> { SettingsStore::duckRuleKey, SettingsStore::browsersInDuckedKey }));
        EXPECT_EQ(defaults.writeCount(SettingsStore::duckRuleKey), 1);
        EXPECT_EQ(defaults.writeCount(SettingsStore::browsersInDuckedKey), 1);
        EXPECT_EQ(storedDuckRule(), SettingsStore::defaultDuckRule());
        EXPECT_EQ(defaults.boolValue(SettingsStore::browsersInDuckedKey), true);
        EXPECT_TRUE(log.entries().empty());
    }

    TEST_F(SettingsStoreTest, TheDefaultProfileIsNotStoredAndIsNewEachLaunch)
    {
        // Two loads with no stored profiles give two different fallback IDs, and loading never
        // stores that fallback.
        auto first = store.load().profiles;
        auto second = store.load().profiles;
        EXPECT_NE(first[0].id, second[0].id);
        EXPECT_FALSE(defaults.object(SettingsStore::profilesKey));
    }

    TEST_F(SettingsStoreTest, EverySettingReadsBackAsWritten)
    {
        storeNonDefaults();
        expectSameSettings(store.load(), nonDefaultSnapshot(), "stored values");
        EXPECT_TRUE(log.entries().empty());
    }

    TEST_F(SettingsStoreTest, StructuredSettingsAreStoredAsDataNotText)
    {
        storeNonDefaults();
        // Profiles, the duck rule, focus candidates and apps state are stored as data. The active
        // profile ID and the output device are stored as plain strings.
        for (const auto& key : { SettingsStore::profilesKey, SettingsStore::duckRuleKey, SettingsStore::focusCandidatesKey,
                 SettingsStore::appsStateKey })
            EXPECT_TRUE(defaults.dataValue(key)) << key;
        EXPECT_EQ(defaults.stringValue(SettingsStore::activeProfileIDKey), "6A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9");
        EXPECT_EQ(defaults.stringValue(SettingsStore::outputDeviceUIDKey), "usb-dac");

        // The same JSON as a string is not data: it falls back.
        defaults.setString(SettingsStore::focusCandidatesKey, R"(["com.apple.Music"])");
        EXPECT_TRUE(store.load().focusCandidateBundleIDs.empty());
    }

    TEST_F(SettingsStoreTest, TheBrowserMigrationRunsOnce)
    {
        // This stored rule has no browser flag. Load adds browserApps() to the ducked set, keeps
        // the triggers, writes the result back and sets the flag.
        store.persistDuckRule(DuckRule({ "us.zoom.xos" }, { "com.spotify.client" }, 0.2f, 100, 200));

        auto migrated = store.load().duckRule;
        std::set<std::string> expected = DuckRule::browserApps();
        expected.insert("com.spotify.client");
        EXPECT_EQ(migrated.duckedBundleIDs, expected);
        EXPECT_EQ(migrated.triggerBundleIDs, (std::set<std::string> { "us.zoom.xos" }));
        EXPECT_EQ(storedDuckRule(), migrated);
        EXPECT_EQ(defaults.boolValue(SettingsStore::browsersInDuckedKey), true);

        // The user removes a browser; the next launch keeps that.
        auto edited = migrated;
        edited.duckedBundleIDs.erase("org.mozilla.firefox");
        store.persistDuckRule(edited);
        // With the flag now set, load keeps the edited rule and writes neither key again.
        int writes = defaults.writeCount(SettingsStore::duckRuleKey);
        EXPECT_EQ(store.load().duckRule, edited);
        EXPECT_EQ(defaults.writeCount(SettingsStore::duckRuleKey), writes);
        EXPECT_EQ(defaults.writeCount(SettingsStore::browsersInDuckedKey), 1);
    }

    // One bad stored value falls back to its own default; every other setting keeps its value,
    // and the bad value is kept under "<key>.undecodable".
    struct BadValueCase {
        // The case's label, the key, the bad value stored there, and how that key's fallback
        // changes the non-default snapshot.
        const char* what;
        std::string key;
        DefaultsValue bad;
        std::function<void(Snapshot&)> fallBack;
    };

    // JSON text stored as data rather than as a string value.
    Data jsonData(std::string_view text) { return dataFromString(text); }

    // Loads every non-default setting with `bad` stored under `key`: the snapshot is the
    // non-default one as `expect` changes it, `bad` is kept under "<key>.undecodable" and no
    // other key changes. Returns the store's log lines.
    std::vector<std::string> loadWithStored(const std::string& key, const DefaultsValue& bad,
        const std::function<void(Snapshot&)>& expect, const std::string& what)
    {
        // A fresh store for each call, so one case's bad value and copy key cannot reach the next
        // case.
        MemoryDefaults defaults;
        CapturingLogSink log;
        SettingsStore store(defaults, Logger("SettingsStore", &log));
        storeNonDefaults(store, defaults);
        defaults.set(key, bad);
        // before already holds the bad value, so comparing it with the store after load shows that
        // load wrote only the copy key.
        auto before = defaults.snapshot();

        Snapshot expected = SettingsStoreTest::nonDefaultSnapshot();
        expect(expected);
        SettingsStoreTest::expectSameSettings(store.load(), expected, what);

        auto after = defaults.snapshot();
        const std::string copyKey = key + ".undecodable";
        EXPECT_TRUE(after.count(copyKey) && after.at(copyKey) == bad) << what;
        after.erase(copyKey);
        EXPECT_TRUE(after == before) << what << ": the stored value itself is untouched, and no other key changed";
        // Any log line that a bad value causes must be at Error level.
        for (const auto& entry : log.entries())
            EXPECT_EQ(entry.level, LogLevel::Error) << what;
        return log.messages("SettingsStore");
    }

    // One profile's JSON. Without extra it has no updatedAt, which the list cases show makes the
    // entry unreadable.
    std::string profileText(const char* extra = "")
    {
        return std::string(R"({"id":"6A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9","name":"P","apps":[])") + extra + "}";
    }

    TEST_F(SettingsStoreTest, ABadValueFallsBackForItsKeyAlone)
    {
        auto defaultProfiles = [](Snapshot& s) { s.profiles = { Profile(Uuid(), "Default", {}, Date()) }; };
        auto noActiveProfile = [](Snapshot& s) { s.activeProfileID.reset(); };
        auto defaultMasterGain = [](Snapshot& s) { s.masterGain = 0.7f; };
        auto defaultRule = [](Snapshot& s) { s.duckRule = SettingsStore::defaultDuckRule(); };
        auto noCandidates = [](Snapshot& s) { s.focusCandidateBundleIDs.clear(); };
        auto noApps = [](Snapshot& s) { s.persistedApps.clear(); };
        const double inf = std::numeric_limits<double>::infinity();

        // Each case stores one value of the wrong type, shape or range. A single object where a
        // list is expected falls back, and so does a versioned wrapper. A master gain of 1e300 is
        // beyond a float's range and falls back to 0.7, while 1.5 in the clamping test is clamped
        // to 1. fadeMillis must be present and must be a whole number.
        const BadValueCase cases[] = {
            { "profiles as text", SettingsStore::profilesKey, std::string("[]"), defaultProfiles },
            { "profiles not JSON", SettingsStore::profilesKey, jsonData("[{"), defaultProfiles },
            { "profiles not a list", SettingsStore::profilesKey, jsonData(profileText(R"(,"updatedAt":1)")), defaultProfiles },
            { "profiles a later version wrote", SettingsStore::profilesKey,
                jsonData(R"({"version":2,"profiles":[]})"), defaultProfiles },
            { "active profile not a UUID", SettingsStore::activeProfileIDKey, std::string("work"), noActiveProfile },
            { "active profile as number", SettingsStore::activeProfileIDKey, std::int64_t(4), noActiveProfile },
            { "master gain as text", SettingsStore::masterGainKey, std::string("0.5"), defaultMasterGain },
            { "master gain not finite", SettingsStore::masterGainKey, inf, defaultMasterGain },
            { "master gain beyond a float", SettingsStore::masterGainKey, 1e300, defaultMasterGain },
            { "output device as data", SettingsStore::outputDeviceUIDKey, jsonData("\"dac\""),
                [](Snapshot& s) { s.outputDeviceUID.reset(); } },
            { "onboarding as text", SettingsStore::onboardingCompletedKey, std::string("yes"),
                [](Snapshot& s) { s.hasCompletedOnboarding = false; } },
            { "duck rule without a fade", SettingsStore::duckRuleKey,
                jsonData(R"({"triggerBundleIDs":[],"duckedBundleIDs":[],"targetGain":0.3,"restoreDelayMillis":1})"), defaultRule },
            { "duck rule with a fractional fade", SettingsStore::duckRuleKey,
                jsonData(R"({"triggerBundleIDs":[],"duckedBundleIDs":[],"targetGain":0.3,"fadeMillis":1.5,"restoreDelayMillis":1})"),
                defaultRule },
            { "duck rule as flag", SettingsStore::duckRuleKey, true, defaultRule },
            { "pause flag as number", SettingsStore::pauseOnHeadphoneDisconnectKey, std::int64_t(0),
                [](Snapshot& s) { s.pauseOnHeadphoneDisconnect = true; } },
            { "focus candidates as text", SettingsStore::focusCandidatesKey, std::string("com.apple.Music"), noCandidates },
            { "apps state as object", SettingsStore::appsStateKey, jsonData(R"({"b":{}})"), noApps },
        };

        for (const auto& c : cases) {
            auto messages = loadWithStored(c.key, c.bad, c.fallBack, c.what);
            // One Error line per bad key, naming both the key and the key its value was copied to.
            ASSERT_EQ(messages.size(), 1u) << c.what;
            EXPECT_NE(messages[0].find(c.key), std::string::npos) << c.what;
            EXPECT_NE(messages[0].find(c.key + ".undecodable"), std::string::npos) << c.what;
        }
    }

    // A list is read entry by entry: an entry that cannot be read is left out and named in an
    // error, the others apply, and the whole stored list is kept under "<key>.undecodable".
    TEST_F(SettingsStoreTest, ABadEntryCostsOnlyItself)
    {
        struct Case {
            const char* what;
            std::string key;
            Data bad;
            std::function<void(Snapshot&)> expect;
            std::vector<std::string> named; // one error per entry left out, naming it
        } cases[] = {
            { "one bad application record", SettingsStore::appsStateKey,
                jsonData(R"([{"bundleID":"b","name":"B","gain":0.5,"muted":true},{"bundleID":"c","name":"C","gain":"loud","muted":false}])"),
                [](Snapshot& s) { s.persistedApps = { { "b", AudioApp("b", "B", 0.5f, true) } }; },
                { R"(entry 2 (bundleID "c"))" } },
            { "every application record bad", SettingsStore::appsStateKey, jsonData(R"([{"bundleID":"b"},7])"),
                [](Snapshot& s) { s.persistedApps.clear(); }, { R"(entry 1 (bundleID "b"))", "entry 2" } },
            { "one profile without a date", SettingsStore::profilesKey,
                jsonData("[" + profileText(R"(,"updatedAt":1)") + "," + profileText() + "]"),
                [](Snapshot& s) { s.profiles = { Profile(workID, "P", {}, Date(1)) }; }, { R"(entry 2 (name "P"))" } },
            { "no profile readable", SettingsStore::profilesKey, jsonData("[" + profileText() + "]"),
                [](Snapshot& s) { s.profiles = { Profile(Uuid(), "Default", {}, Date()) }; }, { R"(entry 1 (name "P"))" } },
            { "a number among the focus candidates", SettingsStore::focusCandidatesKey,
                jsonData(R"(["com.apple.Music",7,"md.obsidian"])"), [](Snapshot&) {}, { "entry 2" } },
            { "a number in the duck rule's ducked list", SettingsStore::duckRuleKey,
                jsonData(R"({"triggerBundleIDs":["us.zoom.xos",null],"duckedBundleIDs":[3,"com.spotify.client"],"targetGain":0.1,"fadeMillis":50,"restoreDelayMillis":60})"),
                [](Snapshot&) {}, { "triggerBundleIDs entry 2", "duckedBundleIDs entry 1" } },
        };
        // A bad entry is dropped while its neighbours load. A record with a text gain is dropped,
        // and an entry that is not an object is named by position alone. A profile list with no
        // readable entry falls back to the default list, unlike a stored empty list. Null and 3
        // drop out of the duck rule's sets, which leaves the same rule as stored before.
        for (const auto& c : cases) {
            auto messages = loadWithStored(c.key, c.bad, c.expect, c.what);
            ASSERT_EQ(messages.size(), c.named.size()) << c.what;
            for (size_t i = 0; i < messages.size(); ++i) {
                // Each line reads "<name> of <key>" and also names the copy key.
                EXPECT_NE(messages[i].find(c.named[i] + " of " + c.key), std::string::npos) << messages[i];
                EXPECT_NE(messages[i].find(c.key + ".undecodable"), std::string::npos) << messages[i];
            }
        }
    }

    // Gains outside 0 to 1 load clamped: 1e30 to 1, −0.5 to 0, a profile app's 2 to 1, the duck
    // rule's −1 to 0 and a master gain of 1.5 to 1, five clamps in all. The browser flag is set so
    // the migration does not rewrite the duck rule and break the unchanged-store check.
    TEST_F(SettingsStoreTest, StoredGainsAreReadWithinZeroToOne)
    {
        defaults.setData(SettingsStore::appsStateKey,
            jsonData(R"([{"bundleID":"loud","name":"L","gain":1e30,"muted":false},{"bundleID":"neg","name":"N","gain":-0.5,"muted":false},{"bundleID":"ok","name":"O","gain":0.25,"muted":false}])"));
        defaults.setData(SettingsStore::profilesKey,
            jsonData(R"([{"id":"6A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9","name":"P","updatedAt":1,"apps":[{"bundleID":"a","name":"A","gain":2,"muted":false}]}])"));
        defaults.setData(SettingsStore::duckRuleKey,
            jsonData(R"({"triggerBundleIDs":[],"duckedBundleIDs":[],"targetGain":-1,"fadeMillis":0,"restoreDelayMillis":0})"));
        defaults.setBool(SettingsStore::browsersInDuckedKey, true);
        defaults.setDouble(SettingsStore::masterGainKey, 1.5);
        auto before = defaults.snapshot();

        auto snapshot = store.load();
        EXPECT_EQ(snapshot.persistedApps.at("loud").gain, 1.0f);
        EXPECT_EQ(snapshot.persistedApps.at("neg").gain, 0.0f);
        EXPECT_EQ(snapshot.persistedApps.at("ok").gain, 0.25f);
        EXPECT_EQ(snapshot.profiles.at(0).apps.at(0).gain, 1.0f);
        EXPECT_EQ(snapshot.duckRule.targetGain, 0.0f);
        EXPECT_EQ(snapshot.masterGain, 1.0f);
        EXPECT_TRUE(defaults.snapshot() == before) << "the stored values stay until the user changes them";
        EXPECT_EQ(log.messages("SettingsStore").size(), 5u) << "one line per gain read clamped";
    }

    TEST_F(SettingsStoreTest, AnUnreadableValueIsCopiedOnceAndSurvivesTheNextSave)
    {
        const std::string copyKey = SettingsStore::profilesKey + ".undecodable";
        // A versioned wrapper that the store cannot read as a profile list.
        Data later = jsonData(R"({"version":2,"profiles":[]})");
        defaults.setData(SettingsStore::profilesKey, later);

        // Two loads of the same bad value write the copy only once, yet log on each load, giving
        // two lines.
        store.load();
        store.load();
        EXPECT_EQ(defaults.writeCount(copyKey), 1);
        EXPECT_EQ(log.messages().size(), 2u);

        // Saving good profiles replaces the bad value but leaves the copy in place.
        store.persistProfiles({ Profile(workID, "Work", {}, Date(1)) });
        EXPECT_EQ(store.load().profiles[0].name, "Work");
        EXPECT_EQ(defaults.dataValue(copyKey), later);

        // A different unreadable value is kept too.
        defaults.setData(SettingsStore::profilesKey, jsonData("[null]"));
        // The copy now holds the newer bad value.
        store.load();
        EXPECT_EQ(defaults.dataValue(copyKey), jsonData("[null]"));
    }

    TEST_F(SettingsStoreTest, AnUnreadableDuckRuleIsKeptBeforeTheMigrationReplacesIt)
    {
        // The bad rule is copied first. The migration then stores the default rule over it, since
        // no browser flag is stored.
        Data bad = jsonData(R"({"triggerBundleIDs":[]})");
        defaults.setData(SettingsStore::duckRuleKey, bad);

        EXPECT_EQ(store.load().duckRule, SettingsStore::defaultDuckRule());
        EXPECT_EQ(defaults.dataValue(SettingsStore::duckRuleKey + ".undecodable"), bad);
        EXPECT_EQ(storedDuckRule(), SettingsStore::defaultDuckRule());
    }

    TEST_F(SettingsStoreTest, AStoredEmptyProfileListStaysEmpty)
    {
        // An empty list written by the user loads empty, unlike an unreadable list, which falls
        // back to the default profile.
        store.persistProfiles({});
        EXPECT_TRUE(store.load().profiles.empty());
    }

    TEST_F(SettingsStoreTest, TheFirstRecordOfARepeatedApplicationWins)
    {
        // Of two records for one bundle ID, load keeps the first, so the map holds two entries.
        store.persistAppsState({ AudioApp("b", "B", 0.2f, true, "dac"), AudioApp("x", "X", 1.0f, false),
            AudioApp("b", "B", 0.8f, false) });
        auto apps = store.load().persistedApps;
        ASSERT_EQ(apps.size(), 2u);
        EXPECT_EQ(apps.at("b"), AudioApp("b", "B", 0.2f, true, "dac"));
    }

    TEST_F(SettingsStoreTest, AbsentValuesRemoveTheirKeys)
    {
        // Persisting nullopt removes the key, and load then reads it as absent.
        store.persistOutputDevice(std::string("dac"));
        store.persistActiveProfile(workID);
        store.persistOutputDevice(std::nullopt);
        store.persistActiveProfile(std::nullopt);
        EXPECT_FALSE(defaults.object(SettingsStore::outputDeviceUIDKey));
        EXPECT_FALSE(defaults.object(SettingsStore::activeProfileIDKey));
        auto snapshot = store.load();
        EXPECT_EQ(snapshot.outputDeviceUID, std::nullopt);
        EXPECT_EQ(snapshot.activeProfileID, std::nullopt);
    }

    TEST_F(SettingsStoreTest, AValueThatCannotBeEncodedLeavesTheStoredOneUntouched)
    {
        // NaN and infinity cannot be encoded as JSON. Each of the three writes therefore fails,
        // logs one line, and changes no key.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        storeNonDefaults();
        auto before = defaults.snapshot();

        store.persistAppsState({ AudioApp("b", "B", 0.1f, false), AudioApp("n", "N", nan, false) });
        store.persistProfiles({ Profile(workID, "W", { AudioApp("n", "N", nan, false) }, Date(1)) });
        store.persistDuckRule(DuckRule({}, {}, std::numeric_limits<float>::infinity(), 1, 1));

        EXPECT_EQ(defaults.snapshot(), before);
        expectSameSettings(store.load(), nonDefaultSnapshot(), "after failed writes");
        EXPECT_EQ(log.messages().size(), 3u);
    }

} // namespace
} // namespace tw
