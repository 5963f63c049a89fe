#pragma once

#include "Tonewarden/integrations/PermissionStatus.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace tw {

class StyledButton;
class Transition;

// One optional permission: its icon, name and purpose, and at the trailing edge what can be
// done about it: a "Granted" badge (no action) once granted, else a "Grant" button, or an
// "Open Settings" button when it was refused. Both buttons run the same grant action. The
// outline turns green while granted. Main thread only.
class PermissionCard final : public QWidget {
    Q_OBJECT
public:
    // The element shown at the trailing edge for a status.
    enum class StatusElement { grantedBadge, grantButton, openSettingsButton };

    PermissionCard(const QString& icon, const QString& title, const QString& detail,
        PermissionStatus status, std::function<void()> onGrant, QWidget* parent = nullptr);

    void setStatus(PermissionStatus status);
    PermissionStatus status() const { return status_; }
    const QString& title() const { return title_; }

    static StatusElement element(PermissionStatus status);
    StatusElement statusElement() const { return element(status_); }
    // The widget shown for the current status (the badge or one of the two buttons).
    QWidget* statusWidget() const;
    // The outline as drawn now, and where it settles for a status.
    QColor outlineColor() const;
    static QColor outlineColor(PermissionStatus status);

    static constexpr qreal padding = 14;
    static constexpr qreal cornerRadius = 14;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    PermissionStatus status_;
    std::function<void()> onGrant_;
    QWidget* badge_;
    StyledButton* grant_;
    StyledButton* openSettings_;
    // 0 the plain outline ... 1 the granted one.
    Transition* granted_;
};

} // namespace tw
