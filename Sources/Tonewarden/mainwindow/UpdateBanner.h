#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QAbstractButton;
class QLabel;

namespace tw {

// The slim brand-gradient strip across the top of the main window that announces a newer
// version, with an "Update" button that runs the shell's update operation. The window decides
// when it shows (shows()). Main thread only.
class UpdateBanner final : public QWidget {
    Q_OBJECT
public:
    explicit UpdateBanner(std::function<void()> checkForUpdates, QWidget* parent = nullptr);

    void setLatestVersion(const std::optional<std::string>& latest);
    QString text() const;
    QAbstractButton* updateButton() const { return button_; }

    // The banner shows while a latest version is known and the running one is older.
    static bool shows(const std::string& current, const std::optional<std::string>& latest);
    // "Update available — v" and the latest version (nothing after the v while none is known).
    static QString text(const std::optional<std::string>& latest);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* label_;
    QAbstractButton* button_;
};

} // namespace tw
