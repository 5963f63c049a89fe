/*
 * Assembles the permissions step inside a StepShell with 18-point spacing: a glyph, a heading, an
 * explanation, and a column of two PermissionCards. Each card starts with the monitor's current
 * status and is wired to its request call. An observer registered with the monitor pushes later
 * changes to the matching card. The destructor removes that observer, so the monitor stops calling
 * into the step once it is gone.
 */
#include "Tonewarden/onboarding/PermissionsStep.h"

#include "Tonewarden/onboarding/HeroGlyph.h"
#include "Tonewarden/onboarding/OnboardingStyle.h"
#include "Tonewarden/onboarding/PermissionCard.h"
#include "Tonewarden/onboarding/WrappingLabel.h"
#include "Tonewarden/design/DesignSystem.h"

#include <QVBoxLayout>

namespace tw {

PermissionsStep::PermissionsStep(PermissionMonitor& monitor, QWidget* parent)
    : StepShell(18, parent)
    , monitor_(monitor)
    , accessibility_(new PermissionCard("command", "Accessibility",
          "Required for global keyboard shortcuts (mute Slack from anywhere).", monitor.accessibility(),
          [&monitor] { monitor.requestAccessibility(); }))
    , focusStatus_(new PermissionCard("moon.fill", "Focus Status",
          "Lets profiles auto-switch when you change desktop focus modes.", monitor.focusStatus(),
          [&monitor] { monitor.requestFocusStatus(); }))
{
    addElement(new HeroGlyph("lock.shield.fill"));

    auto* heading = new WrappingLabel(title(), Font::system(24, Font::Weight::semibold), Color::textPrimary(),
        Qt::AlignHCenter);
    heading->setTracking(-0.4);
    heading->setObjectName("title");
    addElement(heading);

    auto* text = new WrappingLabel(explanation(), OnboardingStyle::body(), Color::textSecondary(), Qt::AlignHCenter);
    text->setMaximumWidth(explanationMaxWidth);
    text->setObjectName("explanation");
    addElement(text);

    auto* cards = new QWidget;
    cards->setMaximumWidth(cardsMaxWidth);
    // Expanding width with height-for-width, so the cards' wrapping text can make the column
    // taller as it gets narrower.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    cards->setSizePolicy(policy);
    auto* column = new QVBoxLayout(cards);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(accessibility_);
    column->addWidget(focusStatus_);
    // Added as a wide element, so both cards share the column width up to cardsMaxWidth.
    addWideElement(cards);

    // Every field other than accessibility refreshes the Focus Status card.
    observer_ = monitor_.addObserver([this](PermissionMonitor::Field field) {
        if (field == PermissionMonitor::Field::accessibility)
            accessibility_->setStatus(monitor_.accessibility());
        else
            focusStatus_->setStatus(monitor_.focusStatus());
    });
}

PermissionsStep::~PermissionsStep()
{
    monitor_.removeObserver(observer_);
}

// Built once on first use and returned by reference, so every caller reads the same string.
const QString& PermissionsStep::title()
{
    static const QString text = QStringLiteral("A couple of optional permissions");
    return text;
}

const QString& PermissionsStep::explanation()
{
    static const QString text
        = QStringLiteral("Grant now, or skip and we'll ask again when you turn on the related feature.");
    return text;
}

} // namespace tw
