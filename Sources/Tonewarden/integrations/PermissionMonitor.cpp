/*
 * Keeps the two permission fields in step with the backend and tells every observer after each
 * assignment. refresh reads both permissions; it runs from the constructor, from each poll tick
 * and after requests. Polling is a chain of scheduler ticks tagged with a generation number, and
 * starting or stopping bumps that number, so a tick from an older chain returns without
 * rescheduling. The Focus request's answer is posted to the main executor and refreshes only while
 * alive_ still exists.
 */
#include "Tonewarden/integrations/PermissionMonitor.h"

namespace tw {

PermissionMonitor::PermissionMonitor(PermissionBackend& backend, UrlOpener& urlOpener,
    Executor& mainExecutor, Scheduler& scheduler)
    : backend_(backend), urlOpener_(urlOpener), mainExecutor_(mainExecutor), scheduler_(scheduler)
{
    // No observer can be registered yet, so this only fills the two fields.
    refresh();
}

PermissionMonitor::~PermissionMonitor()
{
    // Cancels a pending tick, whose callback captures this.
    stopPolling();
}

PermissionMonitor::ObserverID PermissionMonitor::addObserver(Observer observer)
{
    // IDs start at 1 and only grow, so a removed ID is not handed out again.
    ObserverID id = nextObserver_++;
    observers_.emplace(id, std::move(observer));
    return id;
}

void PermissionMonitor::removeObserver(ObserverID id)
{
    observers_.erase(id);
}

void PermissionMonitor::refresh()
{
    assign(accessibility_,
        backend_.isProcessTrusted() ? PermissionStatus::granted : PermissionStatus::notDetermined,
        Field::accessibility);
    assign(focusStatus_, focusStatus(backend_.focusAuthorizationStatus()), Field::focusStatus);
}

void PermissionMonitor::startPolling()
{
    if (polling_)
        return;
    polling_ = true;
    // The tick captures this generation; a later stop or restart makes it stale.
    std::uint64_t generation = ++pollGeneration_;
    pollHandle_ = scheduler_.after(Duration::zero(), [this, generation] { pollTick(generation); });
}

void PermissionMonitor::stopPolling()
{
    polling_ = false;
    // Bumping the generation also ends a chain whose tick is running now and cannot be cancelled.
    ++pollGeneration_;
    if (pollHandle_ != 0)
        scheduler_.cancel(pollHandle_);
    pollHandle_ = 0;
}

void PermissionMonitor::pollTick(std::uint64_t generation)
{
    // An observer may stop (and restart) polling while being told of the refresh; the old
    // loop must end then, or two would run.
    if (generation != pollGeneration_)
        return;
    pollHandle_ = 0;
    refresh();
    // Checked again because observers run inside refresh and may have stopped or restarted
    // polling.
    if (generation != pollGeneration_)
        return;
    pollHandle_ = scheduler_.after(pollInterval, [this, generation] { pollTick(generation); });
}

void PermissionMonitor::requestAccessibility()
{
    backend_.promptForTrust();
    openSystemSettings("Privacy_Accessibility");
    refresh();
}

void PermissionMonitor::requestFocusStatus()
{
    // Only a weak reference to alive_ is captured; once the monitor is destroyed the lock fails
    // and the posted refresh is skipped.
    std::weak_ptr<bool> alive = alive_;
    Executor& main = mainExecutor_;
    backend_.requestFocusAuthorization([alive, &main, this](std::int32_t) {
        main.post([alive, this] {
            if (alive.lock())
                refresh();
        });
    });
    openSystemSettings("Privacy_FocusStatus");
}

PermissionStatus PermissionMonitor::focusStatus(std::int32_t authorization)
{
    switch (authorization) {
    // Restricted and denied both give denied; any other value, unknown ones included, gives not
    // determined.
    case PermissionBackend::focusAuthorized:
        return PermissionStatus::granted;
    case PermissionBackend::focusRestricted:
    case PermissionBackend::focusDenied:
        return PermissionStatus::denied;
    default:
        return PermissionStatus::notDetermined;
    }
}

void PermissionMonitor::assign(PermissionStatus& field, PermissionStatus value, Field which)
{
    // The field is set before observers run, so they read the new value.
    field = value;
    // A copy: an observer may add or remove observers while being told.
    auto observers = observers_;
    for (const auto& [id, observer] : observers)
        observer(which);
}

void PermissionMonitor::openSystemSettings(std::string_view anchor)
{
    // The anchor follows the prefix's "?" directly.
    urlOpener_.open(std::string(settingsURLPrefix) + std::string(anchor));
}

} // namespace tw
