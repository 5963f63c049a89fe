#pragma once

#include <string>
#include <string_view>

namespace tw {

// The running version and a numeric comparison of dotted version strings, for the status
// menu's update item and the main window's update banner. Any thread.
class VersionCheck {
public:
    VersionCheck() = delete;

    // The application version the composition root set on the application object, read
    // afresh at every call; "0.0.0" when none was set.
    static std::string appVersion();
    // True when `current` is older than `latest`: both are split at "." (empty pieces
    // dropped), pieces that are a signed 64-bit decimal integer become numbers and every
    // other piece is dropped, and the number lists are compared place by place, a missing
    // place counting as 0.
    static bool isOutdated(std::string_view current, std::string_view latest);
};

} // namespace tw
