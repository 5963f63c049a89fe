#pragma once

// moc cannot read the C++20 library headers the model pulls in; it needs none of it.
#ifndef Q_MOC_RUN
#include "TonewardenCore/Models.h"
#endif
#include "Platform/Workspace.h"

#include <QWidget>

#include <optional>

class QGraphicsOpacityEffect;

namespace tw {

class Appearance;
class ChoiceMenu;
class Transition;

struct AudioOutputDevice;
class LevelSlider;
class LivePulse;
class PullDownButton;
class StyledButton;
class SymbolView;
class TextLabel;
struct ShellEnvironment;

// One line of the popover's list of applications that make sound: icon with a live pulse,
// name and routed device, gain slider, and a trailing slot with the percentage at rest and,
// under the pointer or while the keyboard is in the row, a routing menu and a mute button. The
// slider and the two controls are named for assistive technologies after the application
// ("Spotify volume", "Mute Spotify", "Output device for Spotify"). The row keeps no model data: the panel
// hands it the application as it is now with update(), and it changes its widgets in place,
// so a drag, a hover or an open menu survives the next refresh. Every change goes through
// AppState's mixer operations. Main thread only.
class AppRow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int rowHeight = 36;

    AppRow(ShellEnvironment& environment, const AudioApp& app, bool isLive, bool isDucked,
        QWidget* parent = nullptr);

    void update(const AudioApp& app, bool isLive, bool isDucked);

    const AudioApp& app() const { return app_; }
    bool isLive() const { return isLive_; }
    bool isDucked() const { return isDucked_; }
    bool isHovering() const { return hovering_; }
    void setHovering(bool hovering);
    // Whether the routing menu and the mute button are shown: under the pointer, or while the
    // keyboard focus is in the row.
    bool showsControls() const { return controlsShown_; }

    // The scroll wheel over the slider: used (true) only while the interface flag allows it.
    bool scrollNudge(double delta);
    // The routing menu as it opens now.
    ChoiceMenu* rebuildRoutingMenu();

    LevelSlider* slider() const { return slider_; }
    StyledButton* muteButton() const { return muteButton_; }
    PullDownButton* routingButton() const { return routingButton_; }
    QString percentText() const;
    // The routed device's name under the application's name; empty when not shown.
    QString deviceLineText() const;
    // The badge symbol at rest ("waveform.badge.minus", "headphones"), empty for none.
    QString badgeSymbol() const;
    qreal contentOpacity() const;

    // The row's help text, first rule that holds: ducked, live, muted, else the name. The row's
    // tooltip is this, led by the whole name (and device) when the row shows them cut off.
    static QString tooltip(const AudioApp& app, bool isLive, bool isDucked);
    // gain x 100 in 32-bit arithmetic, truncated toward zero, then "%".
    static QString percent(float gain);
    // The new gain a scroll delta asks for: gain + delta x 0.005, kept within 0...1.
    static float nudgedGain(float gain, double delta);

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showControls();
    void nameControls();
    void refresh();
    void refreshIcon();
    void placePulse();
    void populateRouting(ChoiceMenu& menu);
    const AudioOutputDevice* routedDevice() const;

    ShellEnvironment& env_;
    AudioApp app_;
    bool isLive_;
    bool isDucked_;
    bool hovering_ = false;
    bool focusWithin_ = false;
    bool controlsShown_ = false;
    std::optional<IconRef> iconRef_;
    bool iconLoaded_ = false;

    QWidget* icon_;
    LivePulse* pulse_;
    TextLabel* name_;
    QWidget* deviceLine_;
    TextLabel* deviceName_;
    LevelSlider* slider_;
    QWidget* restSlot_;
    Appearance* restAppearance_;
    SymbolView* badge_;
    TextLabel* percent_;
    QWidget* hoverSlot_;
    Appearance* hoverAppearance_;
    Transition* hoverFill_;
    PullDownButton* routingButton_;
    StyledButton* muteButton_;
    QGraphicsOpacityEffect* opacity_;
};

} // namespace tw
