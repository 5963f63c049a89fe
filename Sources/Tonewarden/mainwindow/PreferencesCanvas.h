#pragma once

#include "Tonewarden/mainwindow/MainWindowContext.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QAbstractButton;
class QLabel;

namespace tw {

class LaunchAtLoginRow;
class PermissionRow;
class SwitchToggle;

// The canvas of the Settings section: a behaviour card (launch at login, the two interface
// flags, the headphone pause), a permissions card that shows and requests Accessibility and
// Focus Status and keeps them fresh by polling while it is shown, and an about card with the
// version and buttons for the web page and a feedback mail. Main thread only.
class PreferencesCanvas final : public QWidget {
    Q_OBJECT
public:
    explicit PreferencesCanvas(MainWindowContext& context, QWidget* parent = nullptr);
    ~PreferencesCanvas() override;

    // "1.4.2 (37)"; a part that is not known shows "—".
    static QString versionString(const AppVersionInfo& version);
    // The feedback mail link: "mailto:", the address and "?subject=tonewarden%20feedback".
    static std::string feedbackLink(const std::string& address);
    // A switch row: the title, an optional help line under it, and the switch.
    static QWidget* toggleRow(const QString& title, SwitchToggle* toggle, const std::optional<QString>& help,
        QWidget* parent);

    LaunchAtLoginRow* launchAtLoginRow() const { return launchAtLogin_; }
    SwitchToggle* scrollAdjustsToggle() const { return scrollAdjusts_; }
    SwitchToggle* duckBannerToggle() const { return duckBanner_; }
    SwitchToggle* headphonePauseToggle() const { return headphonePause_; }
    PermissionRow* accessibilityRow() const { return accessibility_; }
    PermissionRow* focusStatusRow() const { return focusStatus_; }
    QString versionText() const;
    QAbstractButton* websiteButton() const { return website_; }
    QAbstractButton* feedbackButton() const { return feedback_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* behaviourCard(QWidget* parent);
    QWidget* permissionsCard(QWidget* parent);
    QWidget* aboutCard(QWidget* parent);
    SwitchToggle* flagToggle(const char* key);
    void refreshPermissions();
    void refreshFlags();
    void openURL(const std::string& url);

    MainWindowContext& context_;
    LaunchAtLoginRow* launchAtLogin_ = nullptr;
    SwitchToggle* scrollAdjusts_ = nullptr;
    SwitchToggle* duckBanner_ = nullptr;
    SwitchToggle* headphonePause_ = nullptr;
    PermissionRow* accessibility_ = nullptr;
    PermissionRow* focusStatus_ = nullptr;
    QLabel* version_ = nullptr;
    QAbstractButton* website_ = nullptr;
    QAbstractButton* feedback_ = nullptr;
    std::uint64_t permissionObserver_ = 0;
};

} // namespace tw
