#pragma once

#include "Platform/PermissionBackend.h"

namespace tw {

// Linux desktops ask no Accessibility or Focus-status permission of this program: both count
// as granted, and requesting them only reports that again.
//
// Threads: main thread only.
class LinuxPermissionBackend final : public PermissionBackend {
public:
    bool isProcessTrusted() override { return true; }
    void promptForTrust() override { }
    std::int32_t focusAuthorizationStatus() override { return focusAuthorized; }
    void requestFocusAuthorization(std::function<void(std::int32_t)> completion) override
    {
        completion(focusAuthorized);
    }
};

} // namespace tw
