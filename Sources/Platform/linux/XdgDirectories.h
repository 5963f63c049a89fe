#pragma once

#include <cstdlib>
#include <filesystem>

namespace tw {

// One of the user's base folders (XDG base directories): the folder `variable` names when it is
// an absolute path (a relative one counts as unset), else `underHome` below $HOME; empty with
// neither.
inline std::filesystem::path xdgUserFolder(const char* variable, const char* underHome)
{
    if (const char* set = std::getenv(variable); set && *set && std::filesystem::path(set).is_absolute())
        return set;
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / underHome;
    return {};
}

} // namespace tw
