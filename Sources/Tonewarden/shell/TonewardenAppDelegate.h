#pragma once

#include <QObject>
#include <QSet>
#include <QString>

class QWidget;

namespace tw {

class StatusBarController;
class Updater;
struct ShellEnvironment;

// The desktop side of start-up and the program's presence: the status item (created on the
// main-loop turn after launch), the self-updater (none on this platform), and the activation
// policy, a regular application while one of its own windows ("main", "onboarding") is
// visible and a status-area-only one otherwise. Linux has no Dock, so the policy is state the
// rest of the program can read; a window shows in the task bar only while it is open anyway.
//
// Threads: main thread only.
class TonewardenAppDelegate final : public QObject {
    Q_OBJECT

public:
    enum class ActivationPolicy { regular, accessory };

    // The dynamic property that carries a window's identifier.
    static constexpr const char* windowIdentifierProperty = "tonewardenWindowIdentifier";
    static const QSet<QString>& trackedWindowIdentifiers();
    static QString identifier(const QWidget* window);

    // The self-update framework's updater; none on this platform, so update actions open the
    // download page.
    static Updater* sharedUpdater();
    static void setSharedUpdater(Updater* updater);
    // The program's name, version and build in a small non-modal panel; while it is open, a
    // later call brings the same panel forward.
    static void showAboutPanel();

    explicit TonewardenAppDelegate(ShellEnvironment& environment, QObject* parent = nullptr);
    ~TonewardenAppDelegate() override;

    // Switches to the status-area-only policy, creates the status item on the next main-loop
    // turn and starts watching the program's windows. Without a status area there is no
    // status item: the caller shows the main window, and closing the last window quits.
    void applicationDidFinishLaunching(bool statusAreaAvailable = true);
    bool applicationShouldTerminateAfterLastWindowClosed() const { return !statusAreaAvailable_; }

    // One window is about to take another's place (the main window giving way to onboarding):
    // between the two no window is open, and that gap is not the user closing the last one.
    // Every begin is followed by one end, after the new window is shown (or failed to be).
    void beginWindowHandOff();
    void endWindowHandOff();

    StatusBarController* statusBarController() const { return statusBarController_; }
    ActivationPolicy activationPolicy() const { return policy_; }
    // Regular while a tracked window is visible, else accessory.
    void refreshActivationPolicy();
    // Without a status area, ends the program once no tracked window is visible and no
    // hand-off is under way; with one, the program stays in the status area.
    void quitIfNoWindowLeft();

signals:
    void activationPolicyChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ShellEnvironment& env_;
    StatusBarController* statusBarController_ = nullptr;
    ActivationPolicy policy_ = ActivationPolicy::regular;
    bool statusAreaAvailable_ = true;
    bool observing_ = false;
    int handOffs_ = 0;
};

} // namespace tw
