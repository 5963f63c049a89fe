#pragma once

#include "Tonewarden/engine/AudioOutputDevice.h"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;

namespace tw {

class AppState;
class ChoiceMenu;
class CoalescedRefresh;
class LevelSlider;
class Surface;
class SymbolBadge;

// The mixer canvas's row for the system output: a badge whose symbol follows the current
// device's name, the "Output" caption over a menu that makes the chosen device the system
// default, and the master level as a percent over a wide slider. It changes the model only by
// assigning AppState's output device and setting the master gain. Main thread only.
class OutputCard final : public QWidget {
    Q_OBJECT
public:
    explicit OutputCard(AppState& state, QWidget* parent = nullptr);

    // The chosen device's name while it is listed, else the default device's, else "System Output".
    static std::string currentDeviceName(const std::vector<AudioOutputDevice>& devices,
        const std::optional<std::string>& chosenUID);
    // Whether the menu checks this device: it is the chosen one, or none is chosen and it is
    // the default.
    static bool isCurrent(const AudioOutputDevice& device, const std::optional<std::string>& chosenUID);
    // The badge's symbol for a device name.
    static QString outputIcon(const std::string& deviceName);

    // The device menu as it would open now.
    ChoiceMenu* deviceMenu(QWidget* parent);

    QString deviceNameText() const;
    QString iconSymbol() const;
    QString masterPercentText() const;
    LevelSlider* masterSlider() const { return slider_; }
    QAbstractButton* menuButton() const { return menuButton_; }

private:
    void refresh();
    void openMenu();

    AppState& state_;
    SymbolBadge* badge_;
    QAbstractButton* menuButton_;
    QLabel* deviceName_;
    QLabel* percent_;
    LevelSlider* slider_;
    CoalescedRefresh* refresh_;
};

} // namespace tw
