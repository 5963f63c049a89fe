#pragma once

#include <cstdint>
#include <functional>

namespace tw {

// The system's answers about the two optional permissions the program offers: Accessibility
// (trust to observe and control the desktop) and Focus status.
//
// Threads: called on the main thread. The focus-request completion may run on any thread.
class PermissionBackend {
public:
    // The Focus-status authorization as the system reports it. Other raw values may appear.
    enum FocusAuthorization : std::int32_t {
        focusNotDetermined = 0,
        focusRestricted = 1,
        focusDenied = 2,
        focusAuthorized = 3,
    };

    virtual ~PermissionBackend() = default;
    virtual bool isProcessTrusted() = 0;
    // Asks for Accessibility trust, letting the system show its prompt; the answer is not used.
    virtual void promptForTrust() = 0;
    virtual std::int32_t focusAuthorizationStatus() = 0;
    // Asks for the Focus-status permission; the completion gets the raw status answered.
    virtual void requestFocusAuthorization(std::function<void(std::int32_t)> completion) = 0;
};

} // namespace tw
