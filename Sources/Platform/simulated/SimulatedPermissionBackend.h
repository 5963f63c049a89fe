#pragma once

#include "Platform/PermissionBackend.h"

#include <functional>
#include <vector>

namespace tw {

// Permissions whose state a test or the demo sets: trusted or not, any raw Focus status.
// Focus requests wait until answerFocusRequests() is called.
//
// Threads: main thread only.
class SimulatedPermissionBackend final : public PermissionBackend {
public:
    void setTrusted(bool trusted) { trusted_ = trusted; }
    void setFocusAuthorization(std::int32_t status) { focusStatus_ = status; }
    // Sets the status and answers every waiting request with it.
    void answerFocusRequests(std::int32_t status);

    int trustPrompts() const { return trustPrompts_; }
    size_t waitingFocusRequests() const { return focusRequests_.size(); }

    bool isProcessTrusted() override { return trusted_; }
    void promptForTrust() override { ++trustPrompts_; }
    std::int32_t focusAuthorizationStatus() override { return focusStatus_; }
    void requestFocusAuthorization(std::function<void(std::int32_t)> completion) override;

private:
    bool trusted_ = false;
    std::int32_t focusStatus_ = focusNotDetermined;
    int trustPrompts_ = 0;
    std::vector<std::function<void(std::int32_t)>> focusRequests_;
};

} // namespace tw
