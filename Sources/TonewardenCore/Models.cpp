/*
 * Builds the model values and converts them to and from nlohmann JSON. Each supported type has a
 * JsonForm specialisation with a static encode and decode. encodeJSON and decodeJSON forward to it
 * and are explicitly instantiated at the bottom for the types the header promises. Readers return
 * an empty optional on a wrong JSON type, and that failure propagates outward, so a bad element
 * fails its whole list and the object holding it rather than being dropped. The std::hash
 * specialisations feed every field through one shared combine step, covering the same fields as
 * the defaulted equality operators.
 */
#include "TonewardenCore/Models.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <limits>

namespace tw {

using nlohmann::json;

// Strings and the route are taken by value and moved in. The gain is stored as given, with no
// clamping.
AudioApp::AudioApp(std::string bundleID, std::string name, float gain, bool muted,
    std::optional<std::string> routedDeviceUID)
    : bundleID(std::move(bundleID))
    , name(std::move(name))
    , gain(gain)
    , muted(muted)
    , routedDeviceUID(std::move(routedDeviceUID))
{
}

// The apps keep the given order, and a repeated bundle ID is not checked here; Mixer::apply
// resolves repeats by taking the first entry.
Profile::Profile(Uuid id, std::string name, std::vector<AudioApp> apps,
    std::optional<std::string> focusModeID, Date updatedAt)
    : id(id)
    , name(std::move(name))
    , apps(std::move(apps))
    , focusModeID(std::move(focusModeID))
    , updatedAt(updatedAt)
{
}

// Delegates with no focus mode, so the two constructors differ only in that field.
Profile::Profile(Uuid id, std::string name, std::vector<AudioApp> apps, Date updatedAt)
    : Profile(id, std::move(name), std::move(apps), std::nullopt, updatedAt)
{
}

// No range checks: a negative fade, or a target gain above 1, is kept as is.
DuckRule::DuckRule(std::set<std::string> triggerBundleIDs, std::set<std::string> duckedBundleIDs,
    float targetGain, std::int64_t fadeMillis, std::int64_t restoreDelayMillis)
    : triggerBundleIDs(std::move(triggerBundleIDs))
    , duckedBundleIDs(std::move(duckedBundleIDs))
    , targetGain(targetGain)
    , fadeMillis(fadeMillis)
    , restoreDelayMillis(restoreDelayMillis)
{
}

// A function-local static is initialised once, on the first call, and the language makes that
// initialisation thread-safe; the header's promise rests on this.
const std::set<std::string>& DuckRule::defaultMeetingApps()
{
    // Two entries here also belong to browserApps, and defaultMusicApps includes every browser, so
    // those two can be both triggers and ducked under the defaults.
    static const std::set<std::string> apps {
        "us.zoom.xos",
        "com.microsoft.teams2",
        "com.microsoft.teams",
        "com.tinyspeck.slackmacgap",
        "com.hnc.Discord",
        "com.apple.FaceTime",
        "com.google.Chrome",
        "com.apple.Safari",
    };
    return apps;
}

const std::set<std::string>& DuckRule::browserApps()
{
    static const std::set<std::string> apps {
        "com.google.Chrome",
        "com.apple.Safari",
        "company.thebrowser.Browser",
        "com.microsoft.edgemac",
        "com.brave.Browser",
        "org.mozilla.firefox",
    };
    return apps;
}

const std::set<std::string>& DuckRule::defaultMusicApps()
{
    // Built by a lambda so that the browser set can be merged in during the one-time
    // initialisation.
    static const std::set<std::string> apps = [] {
        std::set<std::string> music {
            "com.spotify.client",
            "com.apple.Music",
            "com.apple.Podcasts",
            "com.apple.iTunes",
            "com.tidal.desktop",
            "com.amazon.Music",
            "tv.plex.player",
            "com.deezer.deezer-desktop",
        };
        // Calling browserApps initialises its own static if needed. Set insertion skips IDs
        // already present, so the result is the union of both lists.
        music.insert(browserApps().begin(), browserApps().end());
        return music;
    }();
    return apps;
}

namespace {

    // --- numbers -----------------------------------------------------------------------------

    // A float is written with the shortest decimal that reads back as the same float, so a gain
    // of 0.3 is stored as 0.3 rather than as the double nearest to the float.
    std::optional<json> floatNumber(float value)
    {
        // Infinity and NaN have no JSON number form, so they fail this encode and, through the
        // callers, the whole value.
        if (!std::isfinite(value))
            return std::nullopt;
        char text[64];
        // With no format argument, to_chars writes the shortest text that reads back as the same
        // float. For example, 0.3f widened is 0.300000011920928955078125, but the text is "0.3".
        auto written = std::to_chars(text, text + sizeof text, value);
        // The exactly widened value is the fallback if writing the text or reading it back fails.
        double wide = value;
        if (written.ec == std::errc()) {
            double parsed = 0;
            auto read = std::from_chars(text, written.ptr, parsed);
            // The parsed double is kept only if narrowing it gives the same float. In the example,
            // "0.3" parses to 0.3, which narrows back to 0.3f, so JSON stores 0.3.
            if (read.ec == std::errc() && static_cast<float>(parsed) == value)
                wide = parsed;
        }
        return json(wide);
    }

    std::optional<json> doubleNumber(double value)
    {
        // Only finite doubles are written; this serves the profile date.
        if (!std::isfinite(value))
            return std::nullopt;
        return json(value);
    }

    std::optional<double> readDouble(const json& value)
    {
        // Integer, unsigned and floating JSON numbers are all accepted and converted to double. A
        // numeric string such as "0.5" fails.
        if (!value.is_number())
            return std::nullopt;
        double number = value.get<double>();
        if (!std::isfinite(number))
            return std::nullopt;
        return number;
    }

    // A number too large for a float does not fit and fails, rather than becoming infinite.
    // The limit is halfway between the largest float and the next power of two: anything
    // below it rounds to a finite float (the largest float's shortest text reads above it).
    std::optional<float> readFloat(const json& value)
    {
        // This is (2 - 2^-24) * 2^127. The largest float is (2 - 2^-23) * 2^127 and the next power
        // of two is 2 * 2^127, so this is their exact midpoint.
        static const double limit = std::ldexp(2.0 - std::ldexp(1.0, -24), 127);
        auto number = readDouble(value);
        // Using >= also rejects the midpoint itself, because round-half-to-even would send it to
        // infinity rather than to the largest float.
        if (!number || std::fabs(*number) >= limit)
            return std::nullopt;
        // Tiny magnitudes are not rejected: they narrow to a subnormal or to zero; for example,
        // 1e-50 becomes 0.
        return static_cast<float>(*number);
    }

    std::optional<std::int64_t> readInteger(const json& value)
    {
        // nlohmann stores non-negative integers as unsigned, and is_number_integer is true for
        // those as well, so this branch must come first. Here 2^63 fails instead of wrapping to a
        // negative number.
        if (value.is_number_unsigned()) {
            auto number = value.get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return std::nullopt;
            return static_cast<std::int64_t>(number);
        }
        // This branch is reached for negative integers. A floating JSON number, even 1.0, fails,
        // so millisecond counts must be written as integers.
        if (value.is_number_integer())
            return value.get<std::int64_t>();
        return std::nullopt;
    }

    // --- object fields -----------------------------------------------------------------------

    const json* field(const json& object, const char* key)
    {
        auto found = object.find(key);
        // The pointer points into `object` and is valid only while that JSON value is alive and
        // unchanged.
        return found == object.end() ? nullptr : &*found;
    }

    std::optional<bool> readBool(const json& value)
    {
        if (!value.is_boolean())
            return std::nullopt;
        return value.get<bool>();
    }

    std::optional<std::string> readString(const json& value)
    {
        if (!value.is_string())
            return std::nullopt;
        return value.get<std::string>();
    }

    // Missing and null both read as absent; any other non-string fails the whole value, which
    // the outer optional reports.
    std::optional<std::optional<std::string>> optionalString(const json& object, const char* key)
    {
        auto* value = field(object, key);
        if (!value || value->is_null())
            return std::optional<std::string>();
        if (auto text = readString(*value))
            return std::optional<std::string>(std::move(*text));
        return std::nullopt;
    }

    template <class Read>
    auto required(const json& object, const char* key, Read read) -> decltype(read(object))
    {
        auto* value = field(object, key);
        if (!value)
            return std::nullopt;
        return read(*value);
    }

    // --- coders per type ---------------------------------------------------------------------

    template <class T>
    struct JsonForm;

    template <>
    struct JsonForm<std::string> {
        // Strings always encode; the optional return type only matches the other forms.
        static std::optional<json> encode(const std::string& value) { return json(value); }
        static std::optional<std::string> decode(const json& value) { return readString(value); }
    };

    template <class T>
    std::optional<json> encodeArray(const T& elements)
    {
        json array = json::array();
        for (const auto& element : elements) {
            // One element that fails to encode fails the whole array, so an encoded list never
            // silently loses an entry.
            auto encoded = JsonForm<typename T::value_type>::encode(element);
            if (!encoded)
                return std::nullopt;
            array.push_back(std::move(*encoded));
        }
        return array;
    }

    template <class T, class Add>
    bool decodeArray(const json& array, Add add)
    {
        // A non-array, or any element that fails to decode, gives false. The caller then discards
        // the partly filled container.
        if (!array.is_array())
            return false;
        for (const auto& element : array) {
            auto decoded = JsonForm<T>::decode(element);
            if (!decoded)
                return false;
            add(std::move(*decoded));
        }
        return true;
    }

    template <class T>
    struct JsonForm<std::vector<T>> {
        static std::optional<json> encode(const std::vector<T>& list) { return encodeArray(list); }
        static std::optional<std::vector<T>> decode(const json& array)
        {
            std::vector<T> list;
            if (!decodeArray<T>(array, [&](T&& element) { list.push_back(std::move(element)); }))
                return std::nullopt;
            return list;
        }
    };

    // Sets are arrays in no particular order; duplicates in a stored array collapse.
    template <class T>
    struct JsonForm<std::set<T>> {
        // std::set iterates in sorted order, so the array is written sorted and equal sets encode
        // identically.
        static std::optional<json> encode(const std::set<T>& set) { return encodeArray(set); }
        static std::optional<std::set<T>> decode(const json& array)
        {
            std::set<T> set;
            if (!decodeArray<T>(array, [&](T&& element) { set.insert(std::move(element)); }))
                return std::nullopt;
            return set;
        }
    };

    template <>
    struct JsonForm<AudioApp> {
        static std::optional<json> encode(const AudioApp& app)
        {
            // The gain is converted first, so a non-finite gain fails before any object is built.
            auto gain = floatNumber(app.gain);
            if (!gain)
                return std::nullopt;
            json object = {
                { "bundleID", app.bundleID },
                { "name", app.name },
                { "gain", std::move(*gain) },
                { "muted", app.muted },
            };
            // With no route the key is left out rather than written as null; decoding accepts both
            // forms.
            if (app.routedDeviceUID)
                object["routedDeviceUID"] = *app.routedDeviceUID;
            return object;
        }

        static std::optional<AudioApp> decode(const json& object)
        {
            if (!object.is_object())
                return std::nullopt;
            auto bundleID = required(object, "bundleID", readString);
            auto name = required(object, "name", readString);
            auto gain = required(object, "gain", readFloat);
            auto muted = required(object, "muted", readBool);
            // The outer optional is empty only when the key holds a non-string, so a missing route
            // still passes the check below.
            auto route = optionalString(object, "routedDeviceUID");
            if (!bundleID || !name || !gain || !muted || !route)
                return std::nullopt;
            return AudioApp(std::move(*bundleID), std::move(*name), *gain, *muted, std::move(*route));
        }
    };

    template <>
    struct JsonForm<Profile> {
        static std::optional<json> encode(const Profile& profile)
        {
            auto apps = JsonForm<std::vector<AudioApp>>::encode(profile.apps);
            // The date is stored as a double count of seconds since the reference date; a
            // non-finite value fails the encode.
            auto updatedAt = doubleNumber(profile.updatedAt.secondsSinceReferenceDate());
            if (!apps || !updatedAt)
                return std::nullopt;
            json object = {
                { "id", profile.id.string() },
                { "name", profile.name },
                { "apps", std::move(*apps) },
                { "updatedAt", std::move(*updatedAt) },
            };
            if (profile.focusModeID)
                object["focusModeID"] = *profile.focusModeID;
            return object;
        }

        static std::optional<Profile> decode(const json& object)
        {
            if (!object.is_object())
                return std::nullopt;
            auto idText = required(object, "id", readString);
            // An id string that Uuid::parse rejects leaves no id, and the profile fails exactly as
            // if the key were missing.
            auto id = idText ? Uuid::parse(*idText) : std::nullopt;
            auto name = required(object, "name", readString);
            auto apps = required(object, "apps", JsonForm<std::vector<AudioApp>>::decode);
            auto focusModeID = optionalString(object, "focusModeID");
            // This goes through readDouble, so an integer JSON number is also accepted as the
            // date.
            auto updatedAt = required(object, "updatedAt", readDouble);
            if (!id || !name || !apps || !focusModeID || !updatedAt)
                return std::nullopt;
            return Profile(*id, std::move(*name), std::move(*apps), std::move(*focusModeID),
                Date(*updatedAt));
        }
    };

    template <>
    struct JsonForm<DuckRule> {
        static std::optional<json> encode(const DuckRule& rule)
        {
            auto targetGain = floatNumber(rule.targetGain);
            if (!targetGain)
                return std::nullopt;
            // String elements always encode, so encodeArray never returns empty for these sets and
            // the dereferences hold.
            return json {
                { "triggerBundleIDs", *encodeArray(rule.triggerBundleIDs) },
                { "duckedBundleIDs", *encodeArray(rule.duckedBundleIDs) },
                { "targetGain", std::move(*targetGain) },
                { "fadeMillis", rule.fadeMillis },
                { "restoreDelayMillis", rule.restoreDelayMillis },
            };
        }

        static std::optional<DuckRule> decode(const json& object)
        {
            using Set = JsonForm<std::set<std::string>>;
            if (!object.is_object())
                return std::nullopt;
            auto triggers = required(object, "triggerBundleIDs", Set::decode);
            auto ducked = required(object, "duckedBundleIDs", Set::decode);
            auto targetGain = required(object, "targetGain", readFloat);
            // Both millisecond fields must be JSON integers that fit in int64; negative values are
            // accepted.
            auto fadeMillis = required(object, "fadeMillis", readInteger);
            auto restoreDelayMillis = required(object, "restoreDelayMillis", readInteger);
            if (!triggers || !ducked || !targetGain || !fadeMillis || !restoreDelayMillis)
                return std::nullopt;
            return DuckRule(std::move(*triggers), std::move(*ducked), *targetGain, *fadeMillis,
                *restoreDelayMillis);
        }
    };

} // namespace

template <class T>
std::optional<json> encodeJSON(const T& value)
{
    return JsonForm<T>::encode(value);
}

template <class T>
std::optional<T> decodeJSON(const json& value)
{
    return JsonForm<T>::decode(value);
}

// Explicitly instantiates both the encoder and the decoder for each listed type.
#define TW_JSON_FORM(T)                                                                            \
    template std::optional<json> encodeJSON<T>(const T&);                                          \
    template std::optional<T> decodeJSON<T>(const json&);

// Lists of strings and of profiles come from the generic vector form; the only set form used is
// the string set.
TW_JSON_FORM(std::string)
TW_JSON_FORM(AudioApp)
TW_JSON_FORM(Profile)
TW_JSON_FORM(DuckRule)
TW_JSON_FORM(std::vector<std::string>)
TW_JSON_FORM(std::vector<AudioApp>)
TW_JSON_FORM(std::vector<Profile>)
TW_JSON_FORM(std::set<std::string>)

#undef TW_JSON_FORM

} // namespace tw

namespace {
// Mixes one more hash into a running one.
void combine(size_t& seed, size_t value)
{
    // The seed is mixed in through shifts of itself, so the outcome depends on the order in which
    // values are combined.
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

size_t hashOf(const std::optional<std::string>& value)
{
    // An absent optional hashes to a fixed constant instead of to a string's hash.
    return value ? std::hash<std::string>()(*value) : 0x51ed270b27f4e3a1ULL;
}

size_t hashOf(const std::set<std::string>& set)
{
    // The seed starts from the set's size. Iteration is in sorted order, so equal sets hash
    // equally.
    size_t seed = set.size();
    for (const auto& member : set)
        combine(seed, std::hash<std::string>()(member));
    return seed;
}
}

// Equal gains hash equally, also 0 and -0 (std::hash<float> maps both to one value).
size_t std::hash<tw::AudioApp>::operator()(const tw::AudioApp& app) const noexcept
{
    size_t seed = std::hash<std::string>()(app.bundleID);
    combine(seed, std::hash<std::string>()(app.name));
    combine(seed, std::hash<float>()(app.gain));
    combine(seed, std::hash<bool>()(app.muted));
    combine(seed, hashOf(app.routedDeviceUID));
    return seed;
}

size_t std::hash<tw::Profile>::operator()(const tw::Profile& profile) const noexcept
{
    size_t seed = std::hash<tw::Uuid>()(profile.id);
    combine(seed, std::hash<std::string>()(profile.name));
    // The app count is mixed in before the apps, which are hashed in list order, so reordering the
    // apps changes the hash.
    combine(seed, profile.apps.size());
    for (const auto& app : profile.apps)
        combine(seed, std::hash<tw::AudioApp>()(app));
    combine(seed, hashOf(profile.focusModeID));
    // The date enters as its seconds value, the same number that is stored in JSON.
    combine(seed, std::hash<double>()(profile.updatedAt.secondsSinceReferenceDate()));
    return seed;
}

size_t std::hash<tw::DuckRule>::operator()(const tw::DuckRule& rule) const noexcept
{
    // The trigger set and the ducked set are hashed in that order, so swapping their contents
    // changes the hash.
    size_t seed = hashOf(rule.triggerBundleIDs);
    combine(seed, hashOf(rule.duckedBundleIDs));
    combine(seed, std::hash<float>()(rule.targetGain));
    combine(seed, std::hash<std::int64_t>()(rule.fadeMillis));
    combine(seed, std::hash<std::int64_t>()(rule.restoreDelayMillis));
    return seed;
}
