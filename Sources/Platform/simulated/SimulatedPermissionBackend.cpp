/*
 * Focus requests queue until answerFocusRequests stores a status and hands it to each waiting
 * completion.
 */
#include "Platform/simulated/SimulatedPermissionBackend.h"

namespace tw {

void SimulatedPermissionBackend::answerFocusRequests(std::int32_t status)
{
    focusStatus_ = status;
    // Moved out before the calls, so a completion that requests again joins the fresh queue and
    // waits for the next answer.
    auto waiting = std::move(focusRequests_);
    focusRequests_.clear();
    for (auto& completion : waiting)
        completion(status);
}

void SimulatedPermissionBackend::requestFocusAuthorization(std::function<void(std::int32_t)> completion)
{
    focusRequests_.push_back(std::move(completion));
}

} // namespace tw
