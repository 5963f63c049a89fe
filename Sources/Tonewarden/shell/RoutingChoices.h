#pragma once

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
};

} // namespace tw
