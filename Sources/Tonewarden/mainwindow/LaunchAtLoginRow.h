#pragma once

#include "Platform/Logger.h"

#include <QWidget>

namespace tw {

class LoginItems;
class SwitchToggle;

// The "Launch at login" switch of the preferences. It always shows what the system reports,
// not what was last asked for: it reads the login item's state when built, whenever it is
// shown and after every flip, so a change that fails springs back (and is logged).
// Main thread only.
class LaunchAtLoginRow final : public QWidget {
    Q_OBJECT
public:
    explicit LaunchAtLoginRow(LoginItems& loginItems, QWidget* parent = nullptr);

    bool isOn() const { return isOn_; }
    SwitchToggle* toggle() const { return toggle_; }
    // Registers or unregisters the program as a login item, then re-reads the state (named
    // apart from QWidget::setEnabled, which it must not hide).
    void setLoginItemEnabled(bool enabled);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void readStatus();

    LoginItems& loginItems_;
    SwitchToggle* toggle_;
    bool isOn_ = false;
    Logger logger_ { "LaunchAtLogin" };
};

} // namespace tw
