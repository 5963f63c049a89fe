#include "Tonewarden/mainwindow/DisplayNameOrder.h"

#include "Platform/LocalizedCompare.h"
#include "Tonewarden/integrations/AppDirectory.h"

#include <algorithm>
#include <utility>

namespace tw {

std::vector<std::string> sortedByDisplayName(std::vector<std::string> bundleIDs, const AppDirectory& directory)
{
    // Each name is looked up once: the directory asks the desktop afresh on every call.
    std::vector<std::pair<std::string, std::string>> named;
    named.reserve(bundleIDs.size());
    for (auto& id : bundleIDs)
        named.emplace_back(directory.name(id), std::move(id));
    std::stable_sort(named.begin(), named.end(),
        [](const auto& a, const auto& b) { return localizedCaseInsensitiveLess(a.first, b.first); });
    std::vector<std::string> ordered;
    ordered.reserve(named.size());
    for (auto& entry : named)
        ordered.push_back(std::move(entry.second));
    return ordered;
}

} // namespace tw
