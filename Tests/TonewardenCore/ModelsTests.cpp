/*
 * Tests the JSON reading and writing of AudioApp, Profile and DuckRule, along with their equality,
 * hashing and DuckRule's static bundle-ID sets. Helper functions build one valid JSON document per
 * type, and `with` and `without` derive variants that differ by exactly one key. Written output is
 * compared as exact dumped text. Reading is judged only by whether decodeJSON yields a value.
 * Round trips compare each decoded value with its original. encodeJSON returns an optional that
 * stays empty when any number anywhere in the value is not finite.
 */
#include "TonewardenCore/Models.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace tw {
namespace {

    using nlohmann::json;

    // Dereferenced unchecked, since this fixed text is a valid hyphenated UUID; profileJson
    // carries the same id, so decoded profiles compare equal to it.
    const Uuid someID = *Uuid::parse("0F8E3B2A-5C1D-4E6F-9A7B-1C2D3E4F5A6B");

    // An unrouted, unmuted app in which only the gain varies, so a test can change that one field.
    AudioApp spotify(float gain = 0.3f) { return AudioApp("com.spotify.client", "Spotify", gain, false); }

    // Carries every required AudioApp key with muted true, unlike spotify(), and has no route key.
    json audioAppJson()
    {
        return json::parse(R"({"bundleID":"com.spotify.client","name":"Spotify","gain":0.3,"muted":true})");
    }

    // A profile with one app and no focusModeID key; its fractional updatedAt of 700000000.25 must
    // be read back exactly.
    json profileJson()
    {
        return json::parse(R"({"id":"0F8E3B2A-5C1D-4E6F-9A7B-1C2D3E4F5A6B","name":"Work",
            "apps":[{"bundleID":"a","name":"A","gain":1,"muted":false}],"updatedAt":700000000.25})");
    }

    // Both millisecond fields are written as JSON integers, which DuckRule reading insists on.
    json duckRuleJson()
    {
        return json::parse(R"({"triggerBundleIDs":["us.zoom.xos"],"duckedBundleIDs":["com.spotify.client"],
            "targetGain":0.3,"fadeMillis":300,"restoreDelayMillis":1500})");
    }

    // --- exact forms ---------------------------------------------------------------------------

    TEST(ModelsJson, WritesTheDocumentedForms)
    {
        struct Case {
            const char* what;
            // Optional so that a failed encode is reported for its own case before dump is called.
            std::optional<json> encoded;
            const char* expected;
        };
        // Expected keys are in alphabetical order because nlohmann::json's default object type is
        // sorted. The lower-case id comes out upper-case, gain 1.0f dumps as "1.0" because it is a
        // floating number, and the DuckRule's {"b","a"} comes out as ["a","b"] from its ordered
        // set.
        const Case cases[] = {
            { "unrouted app leaves the route out", encodeJSON(spotify()),
                R"({"bundleID":"com.spotify.client","gain":0.3,"muted":false,"name":"Spotify"})" },
            { "routed app", encodeJSON(AudioApp("a", "A", 1.0f, true, "dev")),
                R"({"bundleID":"a","gain":1.0,"muted":true,"name":"A","routedDeviceUID":"dev"})" },
            { "profile: upper-case id, seconds since 2001 with fraction, no focus mode",
                encodeJSON(Profile(*Uuid::parse("0f8e3b2a-5c1d-4e6f-9a7b-1c2d3e4f5a6b"), "Work", {},
                    Date(700000000.25))),
                R"({"apps":[],"id":"0F8E3B2A-5C1D-4E6F-9A7B-1C2D3E4F5A6B","name":"Work","updatedAt":700000000.25})" },
            { "profile with focus mode", encodeJSON(Profile(someID, "W", {}, std::string("focus"), Date(1))),
                R"({"apps":[],"focusModeID":"focus","id":"0F8E3B2A-5C1D-4E6F-9A7B-1C2D3E4F5A6B","name":"W","updatedAt":1.0})" },
            { "duck rule: sets as arrays, integers as integers",
                encodeJSON(DuckRule({ "b", "a" }, {}, 0.25f, 300, -5)),
                R"({"duckedBundleIDs":[],"fadeMillis":300,"restoreDelayMillis":-5,"targetGain":0.25,"triggerBundleIDs":["a","b"]})" },
        };
        for (const auto& c : cases) {
            // ASSERT ends the test on an empty result, since dereferencing it on the next line
            // would be undefined.
            ASSERT_TRUE(c.encoded) << c.what;
            EXPECT_EQ(c.encoded->dump(), c.expected) << c.what;
        }
    }

    // Each value, encoded and then decoded, must compare equal to the original. The cases cover a
    // gain with more digits than a float holds, an empty name, a negative date and lists and sets.
    TEST(ModelsJson, EveryTypeRoundTrips)
    {
        AudioApp routed("com.apple.Music", "Music", 0.123456789f, true, "usb-dac");
        AudioApp unrouted = spotify(0.7f);
        // Random ids show that any valid id survives, not only the fixed one; the six-digit
        // fraction of the date must also come back unchanged.
        Profile withFocus(Uuid::random(), "Evening", { routed, unrouted }, std::string("mode"), Date(734567890.123456));
        Profile plain(Uuid::random(), "", {}, Date(-12.5));
        // 99999999999 is beyond the 32-bit range, so restoreDelayMillis must keep at least 64 bits
        // for this to pass.
        DuckRule rule(DuckRule::defaultMeetingApps(), DuckRule::defaultMusicApps(), 0.1f, 0, 99999999999);

        EXPECT_EQ(decodeJSON<AudioApp>(*encodeJSON(routed)), routed);
        EXPECT_EQ(decodeJSON<AudioApp>(*encodeJSON(unrouted)), unrouted);
        EXPECT_EQ(decodeJSON<Profile>(*encodeJSON(withFocus)), withFocus);
        EXPECT_EQ(decodeJSON<Profile>(*encodeJSON(plain)), plain);
        EXPECT_EQ(decodeJSON<DuckRule>(*encodeJSON(rule)), rule);

        std::vector<Profile> profiles { withFocus, plain };
        EXPECT_EQ(decodeJSON<std::vector<Profile>>(*encodeJSON(profiles)), profiles);
        std::vector<AudioApp> apps { routed, unrouted };
        EXPECT_EQ(decodeJSON<std::vector<AudioApp>>(*encodeJSON(apps)), apps);
        std::set<std::string> ids { "x", "y" };
        EXPECT_EQ(decodeJSON<std::set<std::string>>(*encodeJSON(ids)), ids);
    }

    TEST(ModelsJson, EveryFloatGainSurvivesTheTextForm)
    {
        // Through dump and parse, as the settings file holds it.
        for (float gain : { 0.0f, 0.3f, 0.7f, 1.0f / 3.0f, 1e-30f, std::numeric_limits<float>::max(),
                 std::numeric_limits<float>::denorm_min(), -0.5f }) {
            // The value is dumped to text and parsed anew, so the gain passes through its decimal
            // form and back to a float.
            auto text = encodeJSON(spotify(gain))->dump();
            auto back = decodeJSON<AudioApp>(json::parse(text));
            ASSERT_TRUE(back) << text;
            // Exact float comparison: any rounding in the text form fails, including for the
            // largest float and the smallest denormal.
            EXPECT_EQ(back->gain, gain) << text;
        }
    }

    // --- reading -------------------------------------------------------------------------------

    struct ReadCase {
        const char* what;
        json document;
        // Whether decodeJSON must return a value for the document.
        bool decodes;
    };

    // Takes the object by value and returns the changed copy; a nullptr value stores JSON null and
    // does not remove the key.
    json with(json object, const char* key, json value)
    {
        object[key] = std::move(value);
        return object;
    }

    // Erasing a key that is not there leaves the object unchanged.
    json without(json object, const char* key)
    {
        object.erase(key);
        return object;
    }

    TEST(ModelsJson, AudioAppReading)
    {
        // Extra keys are ignored, a null route counts as absent and an integer is accepted as
        // gain. A missing key, a wrong type, a null gain, a gain of 1e300 that no float holds, or
        // a non-object document each make reading fail.
        const ReadCase cases[] = {
            { "all keys", audioAppJson(), true },
            { "unknown keys are ignored", with(audioAppJson(), "volumeCurve", "log"), true },
            { "null route reads as absent", with(audioAppJson(), "routedDeviceUID", nullptr), true },
            { "integer gain", with(audioAppJson(), "gain", 1), true },
            { "no bundleID", without(audioAppJson(), "bundleID"), false },
            { "no name", without(audioAppJson(), "name"), false },
            { "no gain", without(audioAppJson(), "gain"), false },
            { "no muted", without(audioAppJson(), "muted"), false },
            { "gain as string", with(audioAppJson(), "gain", "0.3"), false },
            { "gain null", with(audioAppJson(), "gain", nullptr), false },
            { "gain too large for a float", with(audioAppJson(), "gain", 1e300), false },
            { "muted as number", with(audioAppJson(), "muted", 1), false },
            { "bundleID as number", with(audioAppJson(), "bundleID", 7), false },
            { "route as number", with(audioAppJson(), "routedDeviceUID", 7), false },
            { "not an object", json::array({ audioAppJson() }), false },
        };
        // Only has_value is compared here; field values are checked separately below.
        for (const auto& c : cases)
            EXPECT_EQ(decodeJSON<AudioApp>(c.document).has_value(), c.decodes) << c.what;

        // A null route decodes to nullopt, not to an empty string.
        EXPECT_EQ(decodeJSON<AudioApp>(with(audioAppJson(), "routedDeviceUID", nullptr))->routedDeviceUID, std::nullopt);
        // The 0.3 in the text, narrowed to float, must equal 0.3f.
        EXPECT_EQ(decodeJSON<AudioApp>(audioAppJson()), AudioApp("com.spotify.client", "Spotify", 0.3f, true));
    }

    TEST(ModelsJson, ProfileReading)
    {
        // The id must be a hyphenated UUID in either case, and updatedAt may be an integer or
        // fractional number. apps must be an array in which every element decodes.
        const ReadCase cases[] = {
            { "all required keys", profileJson(), true },
            { "null focus mode", with(profileJson(), "focusModeID", nullptr), true },
            { "lower-case id", with(profileJson(), "id", "0f8e3b2a-5c1d-4e6f-9a7b-1c2d3e4f5a6b"), true },
            { "integer date", with(profileJson(), "updatedAt", 700000000), true },
            { "no updatedAt", without(profileJson(), "updatedAt"), false },
            { "no apps", without(profileJson(), "apps"), false },
            { "no id", without(profileJson(), "id"), false },
            { "no name", without(profileJson(), "name"), false },
            { "id not a UUID", with(profileJson(), "id", "work"), false },
            { "id without hyphens", with(profileJson(), "id", "0F8E3B2A5C1D4E6F9A7B1C2D3E4F5A6B"), false },
            { "date as string", with(profileJson(), "updatedAt", "2024-01-01"), false },
            { "focus mode as number", with(profileJson(), "focusModeID", 3), false },
            { "one app without gain", with(profileJson(), "apps", json::array({ without(audioAppJson(), "gain") })), false },
            { "apps as object", with(profileJson(), "apps", audioAppJson()), false },
        };
        for (const auto& c : cases)
            EXPECT_EQ(decodeJSON<Profile>(c.document).has_value(), c.decodes) << c.what;

        auto profile = decodeJSON<Profile>(profileJson());
        ASSERT_TRUE(profile);
        // The upper-case id text decodes to the same value as someID.
        EXPECT_EQ(profile->id, someID);
        EXPECT_EQ(profile->updatedAt.secondsSinceReferenceDate(), 700000000.25);
        EXPECT_EQ(profile->focusModeID, std::nullopt);
    }

    TEST(ModelsJson, OneBadElementFailsTheWholeList)
    {
        // The second profile lacks updatedAt, so the whole list fails rather than decoding to one
        // element.
        json profiles = json::array({ profileJson(), without(profileJson(), "updatedAt") });
        EXPECT_FALSE(decodeJSON<std::vector<Profile>>(profiles));
        // An empty array is a valid, empty list, not a failure.
        EXPECT_EQ(decodeJSON<std::vector<Profile>>(json::array())->size(), 0u);
        EXPECT_FALSE(decodeJSON<std::vector<AudioApp>>(json::array({ audioAppJson(), 5 })));
        EXPECT_FALSE(decodeJSON<std::set<std::string>>(json::array({ "a", nullptr })));
        // An object is rejected where an array is expected.
        EXPECT_FALSE(decodeJSON<std::vector<std::string>>(json::object()));
    }

    TEST(ModelsJson, DuckRuleReading)
    {
        // A millisecond value must be a JSON integer. Negatives read, but 1500.0 is stored by
        // nlohmann as a floating number and fails even though it is whole, and the largest
        // unsigned 64-bit value is rejected.
        const ReadCase cases[] = {
            { "all keys", duckRuleJson(), true },
            { "unknown keys are ignored", with(duckRuleJson(), "enabled", true), true },
            { "negative integers", with(duckRuleJson(), "fadeMillis", -1), true },
            { "no triggerBundleIDs", without(duckRuleJson(), "triggerBundleIDs"), false },
            { "no duckedBundleIDs", without(duckRuleJson(), "duckedBundleIDs"), false },
            { "no targetGain", without(duckRuleJson(), "targetGain"), false },
            { "no fadeMillis", without(duckRuleJson(), "fadeMillis"), false },
            { "no restoreDelayMillis", without(duckRuleJson(), "restoreDelayMillis"), false },
            { "fractional fade", with(duckRuleJson(), "fadeMillis", 300.5), false },
            { "fade written as a float", with(duckRuleJson(), "restoreDelayMillis", 1500.0), false },
            { "fade beyond 64 bits", with(duckRuleJson(), "fadeMillis", std::numeric_limits<std::uint64_t>::max()), false },
            { "fade as string", with(duckRuleJson(), "fadeMillis", "300"), false },
            { "set of numbers", with(duckRuleJson(), "triggerBundleIDs", json::array({ 1 })), false },
            { "set as string", with(duckRuleJson(), "duckedBundleIDs", "com.spotify.client"), false },
        };
        for (const auto& c : cases)
            EXPECT_EQ(decodeJSON<DuckRule>(c.document).has_value(), c.decodes) << c.what;
    }

    TEST(ModelsJson, SetsReadInAnyOrderAndCollapseDuplicates)
    {
        // Five entries with repeats decode into three set members, in sorted order.
        auto rule = decodeJSON<DuckRule>(with(duckRuleJson(), "duckedBundleIDs", json::array({ "c", "a", "c", "b", "a" })));
        ASSERT_TRUE(rule);
        EXPECT_EQ(rule->duckedBundleIDs, (std::set<std::string> { "a", "b", "c" }));
    }

    // --- writing failures ----------------------------------------------------------------------

    TEST(ModelsJson, ANumberThatIsNotFiniteFailsTheWholeValue)
    {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        // Each encode runs as the array is built; only whether it produced a value is kept.
        const std::pair<const char*, bool> cases[] = {
            { "NaN gain", encodeJSON(spotify(nan)).has_value() },
            { "infinite gain", encodeJSON(spotify(-inf)).has_value() },
            { "list with one NaN gain", encodeJSON(std::vector<AudioApp> { spotify(), spotify(nan) }).has_value() },
            { "profile holding a NaN gain", encodeJSON(Profile(someID, "P", { spotify(nan) }, Date(0))).has_value() },
            { "profile with a NaN date", encodeJSON(Profile(someID, "P", {}, Date(std::nan("")))).has_value() },
            { "duck rule with infinite target", encodeJSON(DuckRule({}, {}, inf, 1, 1)).has_value() },
        };
        for (const auto& [what, encoded] : cases)
            EXPECT_FALSE(encoded) << what;
    }

    // --- values --------------------------------------------------------------------------------

    TEST(Models, IdentityIsTheBundleIDButEqualityCoversEveryField)
    {
        AudioApp quiet = spotify(0.2f);
        AudioApp loud = spotify(0.9f);
        // id() depends only on the bundle ID, so apps with different gains share it.
        EXPECT_EQ(quiet.id(), loud.id());
        EXPECT_NE(quiet, loud);
        EXPECT_NE(quiet, AudioApp("com.spotify.client", "Spotify", 0.2f, false, "dev"));
        EXPECT_EQ(quiet, spotify(0.2f));
        // 0.0f and -0.0f compare equal, so their hashes must match too.
        EXPECT_EQ(std::hash<AudioApp>()(spotify(0.0f)), std::hash<AudioApp>()(spotify(-0.0f)));

        Profile profile(someID, "P", { quiet, loud }, Date(5));
        Profile reordered(someID, "P", { loud, quiet }, Date(5));
        // apps is an ordered list, so the same apps in another order make a different profile.
        EXPECT_NE(profile, reordered);
        EXPECT_EQ(std::hash<Profile>()(profile), std::hash<Profile>()(Profile(someID, "P", { quiet, loud }, Date(5))));

        DuckRule rule({ "a", "b" }, { "c" }, 0.3f, 300, 1500);
        // The trigger set ignores construction order and the repeated "a".
        EXPECT_EQ(rule, DuckRule({ "b", "a", "a" }, { "c" }, 0.3f, 300, 1500));
        EXPECT_EQ(std::hash<DuckRule>()(rule), std::hash<DuckRule>()(DuckRule({ "b", "a" }, { "c" }, 0.3f, 300, 1500)));
        // A one-millisecond difference in restoreDelayMillis breaks equality.
        EXPECT_NE(rule, DuckRule({ "a", "b" }, { "c" }, 0.3f, 300, 1501));
    }

    TEST(Models, StaticSetsOfTheDuckRule)
    {
        const auto& meeting = DuckRule::defaultMeetingApps();
        const auto& browsers = DuckRule::browserApps();
        const auto& music = DuckRule::defaultMusicApps();
        // Exact sizes; every browser also belongs to the music set, and Chrome and Safari belong
        // to both the meeting and music sets.
        EXPECT_EQ(meeting.size(), 8u);
        EXPECT_EQ(browsers.size(), 6u);
        EXPECT_EQ(music.size(), 14u);
        for (const auto& browser : browsers)
            EXPECT_TRUE(music.count(browser)) << browser;
        for (const char* both : { "com.google.Chrome", "com.apple.Safari" }) {
            EXPECT_TRUE(meeting.count(both)) << both;
            EXPECT_TRUE(music.count(both)) << both;
        }
        EXPECT_TRUE(meeting.count("us.zoom.xos"));
        EXPECT_TRUE(music.count("com.deezer.deezer-desktop"));
        EXPECT_TRUE(browsers.count("org.mozilla.firefox"));
    }

} // namespace
} // namespace tw
