/*
 * Builds one picker row as a clickable tile: an icon tile, then the name over the bundle ID, then
 * either the "Added" badge with the whole row dimmed and disabled, or a plus symbol. The row keeps
 * its own copy of the application and the added flag, and holds on to the name and badge labels so
 * nameText and badgeText report exactly what is shown.
 */
#include "Tonewarden/mainwindow/AppPickerRow.h"

#include "Tonewarden/mainwindow/AppIconTile.h"
#include "Tonewarden/mainwindow/CanvasText.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/SymbolView.h"
#include "Tonewarden/design/TextLabel.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tw {

AppPickerRow::AppPickerRow(const InstalledApp& app, bool added, const std::optional<IconRef>& icon, QWidget* parent)
    : TileButton(parent), app_(app), added_(added)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(int(Spacing::l), int(Spacing::s), int(Spacing::l), int(Spacing::s));
    row->setSpacing(12);

    auto* iconTile = new AppIconTile(28, 6, { Color::at(Color::brandSage(), 0.12), Color::brandSage(), 14, true }, this);
    iconTile->setIcon(icon);
    row->addWidget(iconTile);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    name_ = CanvasText::label(QString::fromStdString(app.name), Font::bodyEmphasis(), Color::textPrimary(), this);
    auto* id = new TextLabel(QString::fromStdString(app.bundleID), Font::caption1(), Color::textTertiary(), this);
    // Ignored horizontal policy: a long bundle ID does not push the row wider; the label takes
    // only the width the layout leaves it.
    id->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(name_);
    texts->addWidget(id);
    row->addLayout(texts, 1);
    setAccessibleName(QString::fromStdString(app.name));
    // Assistive text mirrors the visible row: "Added" in place of the bundle ID when the badge is
    // shown.
    setAccessibleDescription(added ? QStringLiteral("Added") : QString::fromStdString(app.bundleID));

    if (added) {
        badge_ = CanvasText::label(QStringLiteral("Added"), Font::captionStrong(), Color::brandSage(), this);
        row->addWidget(badge_);
        // Dimming alone would still let the row be clicked; disabling it as well stops it taking
        // input, so an already listed app cannot be picked again.
        auto* dim = new QGraphicsOpacityEffect(this);
        dim->setOpacity(0.5);
        setGraphicsEffect(dim);
        setEnabled(false);
    } else {
        row->addWidget(new SymbolView("plus.circle.fill", 16, Color::brandSage(), this));
    }
}

QString AppPickerRow::nameText() const
{
    return name_->text();
}

QString AppPickerRow::badgeText() const
{
    // badge_ is only created for added rows, so a row with the plus symbol reports an empty badge.
    return badge_ ? badge_->text() : QString();
}

} // namespace tw
