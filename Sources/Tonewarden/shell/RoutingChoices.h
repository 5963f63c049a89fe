#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tw {

class ChoiceMenu;
struct AudioOutputDevice;

// The entries of a menu that sends one application to an output, the same wherever it opens (the
// popover's rows, the mixer's cards, the profile editor's rows): "System default", a divider,
// then one entry per device in the list's order. The entry in force is the route's: "System
// default" when there is none, no entry when the route names a device that is not listed. Main
// thread only.
class RoutingChoices {
public:
    // The route picked: a device's UID, or none for the system default.
    using Choose = std::function<void(const std::optional<std::string>& deviceUID)>;

    RoutingChoices() = delete;

    static void fill(ChoiceMenu& menu, const std::vector<AudioOutputDevice>& devices,
        const std::optional<std::string>& route, const Choose& choose);

    // Where the route sends the application's sound, as its menu names it: the device's name,
    // or "System default" without a route or for a device that is not listed (it plays on the
    // default output then).
    static QString destination(const std::vector<AudioOutputDevice>& devices, const std::optional<std::string>& route);
    // The accessible name of the button that opens such a menu for `appName`: what it does and
    // where the sound goes now, as "Output device for Spotify: System default".
    static QString buttonName(const QString& appName, const std::vector<AudioOutputDevice>& devices,
        const std::optional<std::string>& route);
};

} // namespace tw
