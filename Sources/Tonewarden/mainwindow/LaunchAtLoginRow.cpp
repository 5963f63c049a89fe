/*
 * Builds the text-and-switch row and keeps the switch in step with LoginItems. Each click calls
 * register or unregister. Every path ends in readStatus(), which sets the switch from the reported
 * status.
 */
#include "Tonewarden/mainwindow/LaunchAtLoginRow.h"

#include "Platform/LoginItems.h"
#include "Tonewarden/mainwindow/CanvasText.h"
#include "Tonewarden/mainwindow/SwitchToggle.h"
#include "Tonewarden/design/DesignSystem.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tw {

LaunchAtLoginRow::LaunchAtLoginRow(LoginItems& loginItems, QWidget* parent)
    : QWidget(parent)
    , loginItems_(loginItems)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(CanvasText::label(QString("Launch at login"), Font::bodyText(), Color::textPrimary(), this));
    text->addWidget(CanvasText::label(QString("tonewarden opens silently into the system tray when you log in."),
        Font::caption1(), Color::textTertiary(), this));
    row->addLayout(text, 1);
    toggle_ = new SwitchToggle(this);
    toggle_->setAccessibleName("Launch at login");
    // The switch never keeps the flip itself: it asks, then shows what the system says.
    connect(toggle_, &QAbstractButton::clicked, this, [this](bool wanted) { setLoginItemEnabled(wanted); });
    row->addWidget(toggle_, 0, Qt::AlignVCenter);
    readStatus();
}

void LaunchAtLoginRow::setLoginItemEnabled(bool enabled)
{
    std::string error;
    // The switch's new checked state arrives as enabled: true registers, false unregisters, and
    // LoginItems fills error when the call fails.
    bool done = enabled ? loginItems_.registerMainApp(error) : loginItems_.unregisterMainApp(error);
    if (!done)
        logger_.log("LaunchAtLogin toggle failed: " + error);
    readStatus();
}

void LaunchAtLoginRow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Re-reads on every show, because the login item may change outside the program while the row
    // is hidden.
    readStatus();
}

void LaunchAtLoginRow::readStatus()
{
    // Only Enabled counts as on; any other status shows the switch off.
    isOn_ = loginItems_.status() == LoginItems::Status::Enabled;
    toggle_->setChecked(isOn_);
}

} // namespace tw
