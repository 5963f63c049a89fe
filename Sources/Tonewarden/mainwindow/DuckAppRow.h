#pragma once

#include <QWidget>

#include <string>


namespace tw {

class AppDirectory;
class AppIconTile;
class SwitchToggle;
class TextLabel;

// One application of an auto-duck list: icon, display name, bundle ID and a switch for its
// membership. Switched off it is drawn without its card and with a dimmed icon. Main thread
// only.
class DuckAppRow final : public QWidget {
    Q_OBJECT

public:
    DuckAppRow(const AppDirectory& directory, const std::string& bundleID, QWidget* parent = nullptr);

    const std::string& bundleID() const { return bundleID_; }
    void setOn(bool on);
    bool isOn() const;
    QString nameText() const;
    SwitchToggle* toggle() const { return switch_; }

signals:
    // The user flipped the switch; `on` is the state asked for.
    void flipped(const std::string& bundleID, bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string bundleID_;
    AppIconTile* icon_;
    TextLabel* name_;
    SwitchToggle* switch_;
};

} // namespace tw
