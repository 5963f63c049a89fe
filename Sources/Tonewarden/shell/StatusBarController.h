#pragma once

#include "Platform/Scheduler.h"

#include <QObject>
#include <QSystemTrayIcon>

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

class QMenu;

namespace tw {

class Popover;
struct ShellEnvironment;

// The program's item in the desktop's status area. A left click opens or closes the popover
// with the mixer panel; a right click shows the menu of quick commands (main window, Whisper
// Mode, sleep timer, profiles, settings, about, updates, quit). The menu is a snapshot of the
// state taken as it opens; nothing in it changes while it is open, so no item moves or
// vanishes under the pointer. While it is closed it also follows the state (some status
// areas show the menu without announcing it), and a change that came while it was open is
// taken in when it closes. The application delegate creates the one instance shortly after
// launch.
//
// Threads: main thread only.
class StatusBarController final : public QObject {
    Q_OBJECT

public:
    struct SleepPreset {
        const char* title;
        std::int64_t minutes;
    };
    static const SleepPreset sleepPresets[5];
    // Some status areas announce one opening of the menu twice in quick succession. A second
    // announcement within this time of the first, while the menu is open, is the same opening;
    // a later one means the close of the last opening was never announced.
    static constexpr Duration repeatedOpeningWindow = std::chrono::seconds(1);

    // `showIcon` false builds the popover and the menu without a status item (no status area).
    StatusBarController(ShellEnvironment& environment, bool showIcon = true, QObject* parent = nullptr);
    ~StatusBarController() override;

    QSystemTrayIcon* statusItem() const { return statusItem_; }
    Popover* popover() const { return popover_; }
    // The menu as the last rebuild left it.
    QMenu* rightClickMenu() const { return rightClickMenu_; }
    bool isMenuOpen() const { return menuOpen_; }

    // Builds the menu from the state now; a menu that would come out the same is left alone.
    void rebuildMenu();
    void handleActivation(QSystemTrayIcon::ActivationReason reason);
    // Closes a shown popover; opens a hidden one under the icon (or the pointer) unless the
    // click that just closed it was on the icon.
    void togglePopover();

    // The one update action, shared with the main window's update banner: the updater's own
    // check when there is one, else the download page when its address may be opened.
    static void checkForUpdates(ShellEnvironment& environment);

    // --- Menu actions
    void openMainWindow();
    void toggleWhisper();
    void sleepFor(std::int64_t minutes);
    void cancelSleep();
    void applyProfile(const QString& profileID);
    void openSettings();
    void openAbout();
    void checkForUpdates();
    void quit();

private:
    // What the menu shows; equal snapshots give the same menu.
    struct MenuSnapshot {
        bool whisper = false;
        QString sleepTitle;
        bool sleepRunning = false;
        std::vector<std::tuple<QString, QString, bool>> profiles; // name, ID, active
        bool updateKnown = false;
        bool operator==(const MenuSnapshot&) const = default;
    };
    MenuSnapshot snapshot() const;
    void scheduleMenuRebuild();
    void menuOpening();
    void menuClosed();

    ShellEnvironment& env_;
    QSystemTrayIcon* statusItem_ = nullptr;
    Popover* popover_ = nullptr;
    QMenu* rightClickMenu_ = nullptr;
    std::optional<MenuSnapshot> shown_;
    bool rebuildPending_ = false;
    bool menuOpen_ = false;
    bool changedWhileOpen_ = false;
    MonotonicTime openedAt_ {};
};

} // namespace tw
