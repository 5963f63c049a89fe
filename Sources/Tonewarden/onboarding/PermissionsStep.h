#pragma once

#include "Tonewarden/integrations/PermissionMonitor.h"
#include "Tonewarden/onboarding/StepShell.h"

namespace tw {

class PermissionCard;

// The second step of the first-run window: a glyph, two lines of text and one card for each
// optional permission (Accessibility, Focus Status). The cards follow the monitor's statuses
// as they change and ask the monitor for a permission when their button is clicked; nothing
// here waits for an answer. Main thread only; the monitor must outlive the step.
class PermissionsStep final : public StepShell {
    Q_OBJECT
public:
    explicit PermissionsStep(PermissionMonitor& monitor, QWidget* parent = nullptr);
    ~PermissionsStep() override;

    PermissionCard* accessibilityCard() const { return accessibility_; }
    PermissionCard* focusStatusCard() const { return focusStatus_; }

    static const QString& title();
    static const QString& explanation();

    static constexpr int explanationMaxWidth = 460;
    static constexpr int cardsMaxWidth = 480;

private:
    PermissionMonitor& monitor_;
    PermissionCard* accessibility_;
    PermissionCard* focusStatus_;
    PermissionMonitor::ObserverID observer_;
};

} // namespace tw
