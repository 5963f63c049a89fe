#pragma once

#include "Tonewarden/mainwindow/CardFrame.h"

#include "Platform/Workspace.h"
#include "TonewardenCore/Models.h"
#include "Tonewarden/engine/AudioOutputDevice.h"

#include <optional>
#include <vector>

class QGraphicsOpacityEffect;
class QLabel;

namespace tw {

class Appearance;
class ChoiceMenu;

struct MainWindowContext;
class TextLabel;
class LevelSlider;
class LivePulse;
class StyledButton;
class SymbolBadge;

// The mixer canvas's large row for one application: icon, name with a live dot, a one-line
// subtitle (duck state, routed device or bundle ID), the gain slider and percent, a routing
// menu and a mute button. Every edit goes through AppState with the application's bundle ID.
// The canvas hands it fresh values in place (setApp), so a drag, a hover or an open menu
// survives the model's refreshes. Main thread only.
class AppCardLarge final : public CardFrame {
    Q_OBJECT
public:
    static constexpr int rowHeight = 72;

    AppCardLarge(MainWindowContext& context, const AudioApp& app, bool isLive, bool isDucked, bool flatBottom,
        QWidget* parent = nullptr);

    void setApp(const AudioApp& app, bool isLive, bool isDucked, bool flatBottom);
    const AudioApp& app() const { return app_; }
    bool isLive() const { return isLive_; }
    bool isDucked() const { return isDucked_; }

    // "Ducked"; "→ " and the routed device's name while that device is listed; else the bundle ID.
    static QString subtitle(const AudioApp& app, bool isDucked, const std::vector<AudioOutputDevice>& devices);
    // The gain a scroll of `delta` over the slider gives: gain + delta × 0.005 kept in 0...1.
    static float scrolledGain(float gain, double delta);
    // The slider's scroll handler: with the flag off the event goes on (false); else the gain
    // is set (also when unchanged) and the event is used (true).
    bool handleScroll(double delta);

    // The routing menu as it would open now: "System default", a divider, then one entry per
    // output device; the current choice is checked (RoutingChoices).
    ChoiceMenu* routingMenu(QWidget* parent);

    QString subtitleText() const;
    QString percentText() const;
    qreal contentOpacity() const;
    QString muteSymbol() const;
    QString muteHelp() const;
    QString routingSymbol() const;
    LevelSlider* slider() const { return slider_; }
    StyledButton* muteButton() const { return mute_; }
    StyledButton* routingButton() const { return routing_; }

private:
    void refresh();
    void refreshIcon();
    void openRoutingMenu();

    MainWindowContext& context_;
    AudioApp app_;
    bool isLive_;
    bool isDucked_;
    std::optional<IconRef> iconRef_;
    SymbolBadge* icon_;
    TextLabel* name_;
    LivePulse* pulse_;
    Appearance* pulseAppearance_;
    TextLabel* subtitle_;
    LevelSlider* slider_;
    QLabel* percent_;
    StyledButton* routing_;
    StyledButton* mute_;
    QGraphicsOpacityEffect* opacity_;
};

} // namespace tw
