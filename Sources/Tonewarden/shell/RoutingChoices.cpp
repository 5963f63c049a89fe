/*
 * Fills a routing menu with a system-default choice, a separator and one choice per device, each
 * wired to the Choose callback, and names the route's current destination for display and for the
 * button's accessible name.
 */
#include "Tonewarden/shell/RoutingChoices.h"

#include "Tonewarden/design/ChoiceMenu.h"
#include "Tonewarden/design/MenuText.h"
#include "Tonewarden/engine/AudioOutputDevice.h"

namespace tw {

namespace {
    const char* const systemDefaultName = "System default";
}

void RoutingChoices::fill(ChoiceMenu& menu, const std::vector<AudioOutputDevice>& devices,
    const std::optional<std::string>& route, const Choose& choose)
{
    // This choice is checked only when there is no route.
    QAction* systemDefault = menu.addChoice(systemDefaultName, !route);
    QObject::connect(systemDefault, &QAction::triggered, &menu, [choose] { choose(std::nullopt); });
    menu.addSeparator();
    for (const AudioOutputDevice& device : devices) {
        // Comparing the optional route with a UID is false when the route is empty, so no device
        // is checked then; device names are escaped as menu text.
        QAction* entry = menu.addChoice(MenuText::escaped(device.name), route == device.uid);
        // The UID and the callback are copied into the lambda, and the menu is the context, so the
        // connection ends with the menu.
        QObject::connect(entry, &QAction::triggered, &menu, [choose, uid = device.uid] { choose(uid); });
    }
}

QString RoutingChoices::destination(const std::vector<AudioOutputDevice>& devices, const std::optional<std::string>& route)
{
    // A route naming a device that is not listed falls through to the system default name.
    if (route)
        for (const AudioOutputDevice& device : devices)
            if (device.uid == *route)
                return QString::fromStdString(device.name);
    return systemDefaultName;
}

QString RoutingChoices::buttonName(const QString& appName, const std::vector<AudioOutputDevice>& devices,
    const std::optional<std::string>& route)
{
    return "Output device for " + appName + ": " + destination(devices, route);
}

} // namespace tw
