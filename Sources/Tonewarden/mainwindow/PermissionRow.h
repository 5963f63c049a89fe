#pragma once

#include "Tonewarden/integrations/PermissionStatus.h"

#include <QWidget>

#include <functional>

class QAbstractButton;

namespace tw {

// One permission of the preferences: its title and what it is for, and by its status either
// a green "Granted" label, a "Grant" button (not asked yet) or an "Open Settings" button
// (denied); both buttons run the row's action. Main thread only.
class PermissionRow final : public QWidget {
    Q_OBJECT
public:
    PermissionRow(const QString& title, const QString& detail, std::function<void()> action, QWidget* parent = nullptr);

    void setStatus(PermissionStatus status);
    PermissionStatus status() const { return status_; }
    // What the trailing element shows: "Granted", "Grant" or "Open Settings".
    QString trailingText() const;
    // The button shown, or null while granted.
    QAbstractButton* button() const;

private:
    PermissionStatus status_ = PermissionStatus::notDetermined;
    QWidget* granted_;
    QAbstractButton* grant_;
    QAbstractButton* openSettings_;
};

} // namespace tw
