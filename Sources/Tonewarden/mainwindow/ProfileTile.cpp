/*
 * Draws and updates the tile for one saved profile in the profiles list. The constructor lays out
 * a glyph, an elided name, an elided summary and a hidden "Active" badge. refresh copies in the
 * name, summary and accessibility text each time; it restyles the glyph and badge only when the
 * active flag flips and repaints only when the selection flips. paintEvent takes its colours from
 * look(), where selection outranks hover. The context menu captures the AppState and the profile
 * ID, so its actions reach the state without going through the tile.
 */
#include "Tonewarden/mainwindow/ProfileTile.h"

#include "Tonewarden/mainwindow/CanvasText.h"
#include "Tonewarden/design/ChoiceMenu.h"
#include "Tonewarden/design/TextLabel.h"
#include "Tonewarden/design/ToolTipText.h"
#include "Tonewarden/mainwindow/ProfileSummary.h"
#include "Tonewarden/mainwindow/SymbolTile.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/state/AppState.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tw {

namespace {

TextLabel* elidedLabel(const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new TextLabel(QString(), font, color, parent);
    // The Ignored horizontal policy lets the layout give the label less than its text's width, so
    // a long name is cut to the tile instead of widening it.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return label;
}

SymbolTile::Look glyphLook(bool active)
{
    // Active tiles get a translucent sage backing behind a sage glyph; others get the card
    // background and the secondary text colour.
    return { active ? Color::at(Color::brandSage(), 0.18) : Color::cardBG(), "rectangle.stack.fill", 14,
        active ? Color::brandSage() : Color::textSecondary(), std::nullopt };
}

} // namespace

ProfileTile::ProfileTile(AppState& state, const Profile& profile, QWidget* parent)
    : TileButton(parent), state_(state), id_(profile.id)
{
    auto* row = new QHBoxLayout(this);
    const int pad = int(Spacing::m);
    row->setContentsMargins(pad, pad, pad, pad);
    row->setSpacing(int(Spacing::m));
    // The glyph and badge start in the inactive look to match active_ = false, so refresh needs to
    // change them only when the flag flips.
    glyph_ = new SymbolTile(36, 8, glyphLook(false), this);
    row->addWidget(glyph_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    name_ = elidedLabel(Font::cardTitle(), Color::textPrimary(), this);
    summary_ = elidedLabel(Font::caption1(), Color::textTertiary(), this);
    texts->addWidget(name_);
    texts->addWidget(summary_);
    row->addLayout(texts, 1);
    // The tile takes the pointer, so its tooltip holds what its lines cut off.
    for (TextLabel* label : { name_, summary_ })
        label->setSetsOwnToolTip(false);
    badge_ = CanvasText::label(QStringLiteral("Active"), Font::captionStrong(), Color::brandSage(), this);
    badge_->setVisible(false);
    row->addWidget(badge_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// What the lines cut off shows to the pointer on demand: the tile's name and description
// already say it to assistive technology, with the hint to the context menu.
bool ProfileTile::event(QEvent* event)
{
    // Only the text a label actually cuts off goes into the tooltip, one label per line. If
    // ToolTipText::answer does not take the event, it goes on to TileButton as usual.
    if (event->type() == QEvent::ToolTip) {
        QStringList cut;
        for (const TextLabel* label : { name_, summary_ })
            if (label->isCut())
                cut << label->fullText();
        if (ToolTipText::answer(*this, event, cut.join('\n')))
            return true;
    }
    return TileButton::event(event);
}

void ProfileTile::refresh(const Profile& profile, bool isSelected, bool isActive, Date now)
{
    // id_ is overwritten so the context menu built after this refresh names the profile the tile
    // now shows.
    id_ = profile.id;
    name_->setFullText(QString::fromStdString(profile.name));
    summary_->setFullText(ProfileSummary::tile(profile, now));
    setAccessibleName(QString::fromStdString(profile.name) + (isActive ? QStringLiteral(", active") : QString()));
    setAccessibleDescription(summary_->fullText() + QStringLiteral("; the context menu applies, duplicates or deletes it"));
    // Both flags are compared with their cached values, so repeated refreshes with unchanged flags
    // cause no restyle and no repaint.
    if (active_ != isActive) {
        active_ = isActive;
        glyph_->setLook(glyphLook(isActive));
        badge_->setVisible(isActive);
    }
    if (selected_ != isSelected) {
        selected_ = isSelected;
        QWidget::update();
    }
}

ProfileTile::Look ProfileTile::look() const
{
    // Selection outranks hover: a hovered selected tile keeps the selected look.
    if (selected_)
        return Look::selected;
    if (isHovering())
        return Look::hover;
    return Look::resting;
}

QString ProfileTile::nameText() const
{
    return name_->fullText();
}

QString ProfileTile::summaryText() const
{
    return summary_->fullText();
}

bool ProfileTile::showsActiveBadge() const
{
    // This uses isHidden rather than isVisible, so the answer reflects the badge's own flag even
    // while the tile or its window is not shown.
    return !badge_->isHidden();
}

ChoiceMenu* ProfileTile::buildContextMenu()
{
    // The menu is created with no parent. contextMenuEvent gives it WA_DeleteOnClose, and any
    // other caller must delete it. Each action uses the menu as its context, so the connections
    // end with the menu.
    auto* menu = new ChoiceMenu;
    AppState* state = &state_;
    const Uuid id = id_;
    // The actions hold the profile's ID, not the tile: a refresh that removes the tile while
    // the menu is open leaves the menu working.
    menu->addAction("Apply", menu, [state, id] { state->applyProfile(id); });
    menu->addAction("Duplicate", menu, [state, id] { state->duplicateProfile(id); });
    menu->addSeparator();
    menu->addAction("Delete", menu, [state, id] { state->deleteProfile(id); });
    return menu;
}

void ProfileTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = Color::cardBG();
    QColor outline = Color::cardStroke();
    // The resting look keeps the plain card colours set above.
    switch (look()) {
    case Look::selected:
        fill = Color::cardBGSelected();
        outline = Color::cardStrokeSelected();
        break;
    case Look::hover:
        fill = Color::cardBGHover();
        outline = Color::cardStrokeHover();
        break;
    case Look::resting:
        break;
    }
    QPainterPath shape;
    // The same half-pixel inset as the editor rows keeps the 1 px outline on whole pixels.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Corner::card, Corner::card);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(shape);
}

void ProfileTile::contextMenuEvent(QContextMenuEvent* event)
{
    ChoiceMenu* menu = buildContextMenu();
    // The menu has no parent, so closing it is what frees it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The second argument tells popUpAt whether the menu was opened from the keyboard rather than
    // by the mouse.
    menu->popUpAt(event->globalPos(), event->reason() == QContextMenuEvent::Keyboard);
    event->accept();
}

} // namespace tw
