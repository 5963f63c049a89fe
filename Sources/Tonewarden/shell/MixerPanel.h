#pragma once

// moc cannot read the C++20 library headers the model pulls in; it needs none of it.
#ifndef Q_MOC_RUN
#include "TonewardenCore/Models.h"
#endif
#include "Platform/Scheduler.h"
#include "Tonewarden/design/Transition.h"
#include "Tonewarden/shell/KeyedWidgets.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace tw {

class Appearance;
class AppRow;
class AppState;
class ChoiceMenu;
class CompactTabsList;
class FocusOrder;
class LevelSlider;
class LivePulse;
class MixerPanelEntry;
class PullDownButton;
class StyledButton;
class SymbolView;
class TextLabel;
struct ShellEnvironment;

// The compact mixer the status item's popover shows: header (wordmark, Whisper Mode, open
// window), output section (master percentage, device menu, master slider), the live
// applications with their tabs or a placeholder, the duck banner, and the footer (profiles,
// sleep timer, quit). 340 points wide; its height follows its content.
//
// The panel owns no model data. It listens to AppState and the interface flags and folds every
// burst of signals into one refresh on the next main-loop turn; the refresh updates the
// widgets in place, keyed by bundle ID, so the list's 150 ms reassignment never rebuilds a row
// under the pointer. Main thread only.
class MixerPanel final : public QWidget {
    Q_OBJECT

public:
    static constexpr int panelWidth = 340;
    static constexpr Duration percentHoldTime = std::chrono::milliseconds(900);

    explicit MixerPanel(ShellEnvironment& environment, QWidget* parent = nullptr);
    ~MixerPanel() override;

    // The applications of state.apps that are live, in the order of state.apps.
    static std::vector<AudioApp> liveApps(const AppState& state);
    // The chosen device's name, else the default device's, else "System Output".
    static QString currentDeviceName(const AppState& state);
    // The symbol for a device, from its lower-cased name.
    static QString deviceIcon(const QString& deviceName);
    // The active profile's name, else the first profile's, else "Default".
    static QString activeProfileName(const AppState& state);

    // Runs a pending refresh at once (the next main-loop turn would).
    void refreshNow();
    // For a host that is mostly hidden (the popover): while the panel is not shown it rests.
    // Refreshes wait, nothing animates, the master percentage is not flashed and the sleep
    // countdown is not relabelled, so the model's ticks cost nothing while it is closed. A
    // refresh while it rests, and its showing again, bring it to the current model at once,
    // without motion; a master change of the last 0.9 s still shows its percentage.
    void setRestsWhileHidden(bool rests) { restsWhileHidden_ = rests; }

    // --- What the panel shows now (for tests and the gallery)
    AppRow* row(const std::string& bundleID) const;
    CompactTabsList* tabs(const std::string& bundleID) const;
    std::vector<std::string> rowOrder() const;
    bool showsPlaceholder() const;
    bool liveCountShown() const;
    QString liveCountText() const;
    bool duckBannerShown() const;
    QString duckBannerText() const;
    bool percentShown() const;
    QString percentText() const;
    QColor percentColor() const;
    QString deviceNameText() const;
    QString deviceIconName() const;
    QString profileLabelText() const;
    bool sleepCountdownShown() const;
    QString sleepCountdownText() const;
    LevelSlider* masterSlider() const { return masterSlider_; }
    StyledButton* whisperButton() const { return whisperButton_; }
    StyledButton* windowButton() const { return windowButton_; }
    StyledButton* placeholderButton() const { return placeholderButton_; }
    StyledButton* quitButton() const { return quitButton_; }
    StyledButton* sleepCountdown() const { return sleepCountdown_; }
    ChoiceMenu* rebuildDeviceMenu();
    ChoiceMenu* rebuildProfileMenu();
    ChoiceMenu* rebuildSleepMenu();
    // The pointer entered (true) or left (false) the output section.
    void setOutputHovering(bool hovering);

signals:
    // The panel's size hint changed (rows came or went, the banner moved in or out).
    void contentSizeChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeOutputSection();
    QWidget* makeAppSection();
    QWidget* makeDuckBanner();
    QWidget* makeFooter();

    void scheduleRefresh();
    void refresh();
    void refreshHeader();
    void refreshOutput();
    void refreshList();
    void refreshBanner();
    void refreshFooter();
    void refreshPercent(const Motion& motion);
    void masterGainChanged();
    // Shows the percentage as recently changed until `hold` has passed.
    void holdPercent(Duration hold);
    bool isResting() const;
    // `motion`, or none while the panel rests.
    Motion onScreen(const Motion& motion) const;
    void tickCountdown();
    void openMainWindow();

    void populateDevices(ChoiceMenu& menu);
    void populateProfiles(ChoiceMenu& menu);
    void populateSleep(ChoiceMenu& menu);

    ShellEnvironment& env_;
    bool refreshPending_ = false;
    bool restsWhileHidden_ = false;
    std::optional<float> shownMasterGain_;
    std::optional<MonotonicTime> masterChangedAt_;
    bool outputHovering_ = false;
    bool outputRecentlyChanged_ = false;
    bool listShown_ = false;
    Scheduler::Handle hidePercentTask_ = 0;
    Scheduler::Handle countdownTicker_ = 0;
    QSize lastSizeHint_;

    // Header.
    StyledButton* whisperButton_ = nullptr;
    StyledButton* windowButton_ = nullptr;
    // Output section.
    QWidget* outputSection_ = nullptr;
    TextLabel* percent_ = nullptr;
    Appearance* percentAppearance_ = nullptr;
    SymbolView* deviceIcon_ = nullptr;
    PullDownButton* deviceMenu_ = nullptr;
    LevelSlider* masterSlider_ = nullptr;
    // Applications.
    LivePulse* livePulse_ = nullptr;
    TextLabel* liveCount_ = nullptr;
    Appearance* liveCountAppearance_ = nullptr;
    QWidget* placeholder_ = nullptr;
    StyledButton* placeholderButton_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    KeyedWidgets<MixerPanelEntry> entries_;
    std::unique_ptr<FocusOrder> entriesFocus_;
    // Banner.
    QWidget* banner_ = nullptr;
    Appearance* bannerAppearance_ = nullptr;
    TextLabel* bannerText_ = nullptr;
    // Footer.
    PullDownButton* profileMenu_ = nullptr;
    PullDownButton* sleepMenu_ = nullptr;
    StyledButton* sleepCountdown_ = nullptr;
    StyledButton* quitButton_ = nullptr;
};

} // namespace tw
