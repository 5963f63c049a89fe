#pragma once

#include <string>
#include <vector>

namespace tw {

class AppDirectory;

// Bundle IDs in the order of their display names (localized, case-insensitive, ascending);
// IDs whose names compare equal keep the order they came in. Main thread only.
std::vector<std::string> sortedByDisplayName(std::vector<std::string> bundleIDs, const AppDirectory& directory);

} // namespace tw
