/*
 * Builds a settings row that pairs a title and a detail line with one trailing element chosen by
 * permission status. The constructor creates all three trailing widgets once, and setStatus only
 * toggles their visibility, so one of them shows per status. trailingText and button report that
 * same choice for callers that inspect the row instead of its widgets.
 */
#include "Tonewarden/mainwindow/PermissionRow.h"

#include "Tonewarden/mainwindow/CanvasText.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/GhostButtonStyle.h"
#include "Tonewarden/design/StyledButton.h"
#include "Tonewarden/design/SymbolView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tw {

PermissionRow::PermissionRow(const QString& title, const QString& detail, std::function<void()> action, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(CanvasText::label(title, Font::bodyEmphasis(), Color::textPrimary(), this));
    text->addWidget(CanvasText::label(detail, Font::caption1(), Color::textTertiary(), this));
    // Stretch factor 1 gives the text column the spare width, which pushes the trailing element to
    // the right edge.
    row->addLayout(text, 1);

    QFont caption = Font::system(10, Font::Weight::semibold);
    granted_ = new QWidget(this);
    auto* grantedLayout = new QHBoxLayout(granted_);
    grantedLayout->setContentsMargins(0, 0, 0, 0);
    grantedLayout->setSpacing(4);
    grantedLayout->addWidget(new SymbolView("checkmark.circle.fill", 10, Color::systemGreen(), granted_));
    grantedLayout->addWidget(CanvasText::label(QString("Granted"), caption, Color::systemGreen(), granted_));
    row->addWidget(granted_, 0, Qt::AlignVCenter);

    // Both buttons share this wrapper, so an empty action makes a click do nothing instead of
    // throwing std::bad_function_call.
    auto run = [action = std::move(action)] {
        if (action)
            action();
    };
    // The short texts lean on the row's title; assistive technology reads a button alone.
    grant_ = new StyledButton(std::make_unique<GhostButtonStyle>(), ButtonLabel::withText("Grant"), this);
    grant_->setAccessibleName("Grant " + title);
    connect(grant_, &QAbstractButton::clicked, this, run);
    row->addWidget(grant_, 0, Qt::AlignVCenter);
    openSettings_ = new StyledButton(std::make_unique<GhostButtonStyle>(), ButtonLabel::withText("Open Settings"), this);
    openSettings_->setAccessibleName("Open Settings for " + title);
    connect(openSettings_, &QAbstractButton::clicked, this, run);
    row->addWidget(openSettings_, 0, Qt::AlignVCenter);
    // Every trailing widget starts visible; this call hides all but the Grant button, so a new row
    // never shows two trailing elements.
    setStatus(PermissionStatus::notDetermined);
}

void PermissionRow::setStatus(PermissionStatus status)
{
    status_ = status;
    granted_->setVisible(status == PermissionStatus::granted);
    grant_->setVisible(status == PermissionStatus::notDetermined);
    openSettings_->setVisible(status == PermissionStatus::denied);
}

QString PermissionRow::trailingText() const
{
    switch (status_) {
    case PermissionStatus::granted:
        return "Granted";
    case PermissionStatus::notDetermined:
        return "Grant";
    case PermissionStatus::denied:
        return "Open Settings";
    }
    // Reached only for a value outside the three enumerators, which gets an empty text.
    return {};
}

QAbstractButton* PermissionRow::button() const
{
    switch (status_) {
    case PermissionStatus::granted:
        return nullptr;
    case PermissionStatus::notDetermined:
        return grant_;
    case PermissionStatus::denied:
        return openSettings_;
    }
    // As above, a value outside the three enumerators gets no button.
    return nullptr;
}

} // namespace tw
