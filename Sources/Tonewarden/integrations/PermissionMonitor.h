#pragma once

#include "Platform/Executor.h"
#include "Platform/PermissionBackend.h"
#include "Platform/Scheduler.h"
#include "Platform/UrlOpener.h"
#include "Tonewarden/integrations/PermissionStatus.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>

namespace tw {

// The state of the two optional permissions the program offers (Accessibility and Focus
// status), the requests for them, and a poll that keeps the state fresh while a screen that
// shows it is open. One instance lives for the whole process; screens observe its two fields.
//
// Threads: main thread only. Observers are told of every assignment of a field, also when the
// value did not change.
class PermissionMonitor {
public:
    enum class Field { accessibility, focusStatus };
    using Observer = std::function<void(Field)>;
    using ObserverID = std::uint64_t;

    static constexpr Duration pollInterval = std::chrono::milliseconds(500);
    static constexpr std::string_view settingsURLPrefix
        = "x-apple.systempreferences:com.apple.preference.security?";

    // Reads both permissions once, so the first reader sees the current state.
    PermissionMonitor(PermissionBackend& backend, UrlOpener& urlOpener, Executor& mainExecutor,
        Scheduler& scheduler);
    ~PermissionMonitor();

    PermissionMonitor(const PermissionMonitor&) = delete;
    PermissionMonitor& operator=(const PermissionMonitor&) = delete;

    // Granted while the process is trusted, else not determined: never denied.
    PermissionStatus accessibility() const { return accessibility_; }
    PermissionStatus focusStatus() const { return focusStatus_; }

    ObserverID addObserver(Observer observer);
    void removeObserver(ObserverID id);

    void refresh();
    // Refreshes at once (on the next turn) and then every pollInterval; starting again while
    // polling keeps the one poll.
    void startPolling();
    void stopPolling();
    bool isPolling() const { return polling_; }

    // Asks for trust, opens the Accessibility settings, refreshes.
    void requestAccessibility();
    // Asks for Focus status (refreshing when the answer comes) and opens its settings at once.
    void requestFocusStatus();

    // The status a raw Focus authorization stands for.
    static PermissionStatus focusStatus(std::int32_t authorization);

private:
    void pollTick(std::uint64_t generation);
    void assign(PermissionStatus& field, PermissionStatus value, Field which);
    void openSystemSettings(std::string_view anchor);

    PermissionBackend& backend_;
    UrlOpener& urlOpener_;
    Executor& mainExecutor_;
    Scheduler& scheduler_;
    PermissionStatus accessibility_ = PermissionStatus::notDetermined;
    PermissionStatus focusStatus_ = PermissionStatus::notDetermined;
    std::map<ObserverID, Observer> observers_;
    ObserverID nextObserver_ = 1;
    bool polling_ = false;
    std::uint64_t pollGeneration_ = 0;
    Scheduler::Handle pollHandle_ = 0;
    // Lets answers that arrive after the monitor is gone be dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tw
