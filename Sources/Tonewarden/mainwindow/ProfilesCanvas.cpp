/*
 * Lays out the profiles section in three columns. A 280 px scrolling list holds the active-profile
 * hero and one tile per profile, a 1 px rule follows, and a stacked pane shows either a
 * placeholder or a single ProfileEditor for the selection. AppState's profile and active-ID
 * signals only request a refresh through a CoalescedRefresh; flushRefresh forces it. refresh runs
 * followProfileCount, refreshHero, refreshTiles and refreshEditorPane in that order, because the
 * later steps read the selection the first may repair. Tiles live in a map keyed by profile ID and
 * are reused across refreshes, and the editor is retargeted rather than rebuilt.
 */
#include "Tonewarden/mainwindow/ProfilesCanvas.h"

#include "Tonewarden/mainwindow/AddProfileTile.h"
#include "Tonewarden/mainwindow/CanvasText.h"
#include "Tonewarden/mainwindow/CoalescedRefresh.h"
#include "Tonewarden/mainwindow/LayoutOrder.h"
#include "Tonewarden/mainwindow/MainWindowContext.h"
#include "Tonewarden/mainwindow/ProfileEditor.h"
#include "Tonewarden/mainwindow/ProfileSummary.h"
#include "Tonewarden/mainwindow/ProfileTile.h"
#include "Tonewarden/mainwindow/SymbolTile.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/FocusOrder.h"
#include "Tonewarden/design/Hairline.h"
#include "Tonewarden/design/SectionCaps.h"
#include "Tonewarden/design/Surface.h"
#include "Tonewarden/design/SymbolView.h"
#include "Tonewarden/design/TextLabel.h"
#include "Tonewarden/shell/KeyedWidgets.h"
#include "Tonewarden/state/AppState.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace tw {

namespace {

SymbolTile::Look heroGlyph(bool active)
{
    // A mint tint with the filled glyph while a profile is applied; a faint white fill with the
    // outline glyph otherwise.
    if (active)
        return { Color::at(Color::brandMint(), 0.16), "rectangle.stack.fill", 18, Color::brandMint(), std::nullopt };
    return { Color::white(0.04), "rectangle.stack", 18, Color::textTertiary(), std::nullopt };
}

QWidget* placeholder(QWidget* parent)
{
    // Built once and kept in the pane; refreshEditorPane shows it whenever the selection names no
    // existing profile.
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setSpacing(12);
    column->addStretch(1);
    column->addWidget(new SymbolView("rectangle.stack", 28, Color::textTertiary(), box), 0, Qt::AlignHCenter);
    column->addWidget(CanvasText::label(QStringLiteral("Select a profile to edit"), Font::cardTitle(), Color::textPrimary(), box), 0,
        Qt::AlignHCenter);
    column->addWidget(CanvasText::label(QStringLiteral("or click + New profile to capture the current mixer."), Font::bodyText(),
                          Color::textSecondary(), box),
        0, Qt::AlignHCenter);
    column->addStretch(1);
    return box;
}

} // namespace

ProfilesCanvas::ProfilesCanvas(MainWindowContext& context, QWidget* parent)
    : QWidget(parent), context_(context), refresher_(new CoalescedRefresh([this] { refresh(); }, this))
{
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);

    // The list column.
    auto* scroll = CanvasText::scrollArea(this);
    scroll->setFixedWidth(280);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget(scroll);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(int(Spacing::xl), int(Spacing::xl), int(Spacing::xl), int(Spacing::xxl));
    column->setSpacing(int(Spacing::xl));

    auto* hero = new Surface(Surface::Variant::raised, Spacing::l, Corner::tile, list);
    auto* heroBody = new QWidget(hero);
    auto* heroColumn = new QVBoxLayout(heroBody);
    heroColumn->setContentsMargins(0, 0, 0, 0);
    heroColumn->setSpacing(int(Spacing::m));
    auto* heroHeader = new QHBoxLayout;
    heroHeader->setSpacing(6);
    heroHeader->addWidget(new SymbolView("rectangle.stack", 11, Color::brandMint(), heroBody));
    heroHeader->addWidget(new SectionCaps("Active profile", heroBody));
    heroHeader->addStretch(1);
    heroColumn->addLayout(heroHeader);
    auto* heroRow = new QHBoxLayout;
    heroRow->setSpacing(int(Spacing::m));
    // The hero starts in the inactive look; the constructor's closing refresh sets the real one.
    heroGlyph_ = new SymbolTile(44, 10, heroGlyph(false), heroBody);
    heroRow->addWidget(heroGlyph_);
    // Two lines, centred beside the glyph; in the narrow column each is shortened rather than
    // wrapped. The title may first be set a little smaller, so that "No profile applied" and
    // names as short fit whole in fonts wider than the design's.
    auto* heroTexts = new QVBoxLayout;
    heroTexts->setSpacing(2);
    heroTitle_ = new TextLabel(QString(), Font::displayM(), Color::textPrimary(), heroBody);
    heroTitle_->setMinimumScale(0.8);
    heroSubtitle_ = new TextLabel(QString(), Font::caption1(), Color::textSecondary(), heroBody);
    heroTexts->addStretch(1);
    heroTexts->addWidget(heroTitle_);
    heroTexts->addWidget(heroSubtitle_);
    heroTexts->addStretch(1);
    heroRow->addLayout(heroTexts, 1);
    heroColumn->addLayout(heroRow);
    hero->setContent(heroBody);
    column->addWidget(hero);

    auto* all = new QVBoxLayout;
    all->setSpacing(6);
    all->addWidget(CanvasText::label(QStringLiteral("All profiles"), Font::cardTitle(), Color::textSecondary(), list));
    auto* tiles = new QWidget(list);
    tilesLayout_ = new QVBoxLayout(tiles);
    tilesLayout_->setContentsMargins(0, 0, 0, 0);
    tilesLayout_->setSpacing(int(Spacing::s));
    // FocusOrder over the tile container: refreshTiles tells it which tiles left (letGo) and the
    // current layout order (follow).
    tilesFocus_ = std::make_unique<FocusOrder>(*tiles);
    addTile_ = new AddProfileTile(context_.state, tiles);
    // A newly created profile becomes the selection, and select refreshes the canvas at once.
    connect(addTile_, &AddProfileTile::created, this, [this](const Uuid& id) { select(id); });
    tilesLayout_->addWidget(addTile_);
    all->addWidget(tiles);
    column->addLayout(all);
    column->addStretch(1);
    scroll->setWidget(list);
    list->setAutoFillBackground(false);
    columns->addWidget(scroll);

    // The rule.
    auto* rule = new QWidget(this);
    rule->setFixedWidth(1);
    rule->setAutoFillBackground(true);
    QPalette rulePalette = rule->palette();
    rulePalette.setColor(QPalette::Window, Color::hairline());
    rule->setPalette(rulePalette);
    columns->addWidget(rule);

    // The editor pane.
    auto* paneHost = new QWidget(this);
    pane_ = new QStackedLayout(paneHost);
    placeholder_ = placeholder(paneHost);
    pane_->addWidget(placeholder_);
    columns->addWidget(paneHost, 1);

    AppState& state = context_.state;
    // Both signals only request a refresh; nothing is rebuilt inside the signal itself.
    connect(&state, &AppState::profilesChanged, refresher_, &CoalescedRefresh::request);
    connect(&state, &AppState::activeProfileIDChanged, refresher_, &CoalescedRefresh::request);

    // Appearing: the first profile is selected.
    lastCount_ = state.profiles().size();
    if (!state.profiles().empty())
        selectedID_ = state.profiles().front().id;
    refresh();
}

ProfilesCanvas::~ProfilesCanvas() = default;

void ProfilesCanvas::select(const Uuid& id)
{
    // The ID is not checked here: an ID no profile has leaves every tile unselected and the pane
    // on the placeholder.
    selectedID_ = id;
    refresh();
}

void ProfilesCanvas::flushRefresh()
{
    refresher_->flush();
}

void ProfilesCanvas::refresh()
{
    // The selection is repaired first, because the hero, the tiles and the pane all read
    // selectedID_.
    const bool selectionGone = followProfileCount();
    refreshHero();
    refreshTiles(selectionGone);
    refreshEditorPane();
}

bool ProfilesCanvas::followProfileCount()
{
    const auto& profiles = context_.state.profiles();
    // The selection is repaired only when the number of profiles changed, so renames and reorders
    // never move it. For example, with three profiles and the second selected, deleting it takes
    // the count from 3 to 2; gone is true, the first profile becomes the selection, and true tells
    // refreshTiles to move the keyboard.
    if (profiles.size() == lastCount_)
        return false;
    lastCount_ = profiles.size();
    auto exists = [&](const Uuid& id) {
        return std::any_of(profiles.begin(), profiles.end(), [&](const Profile& p) { return p.id == id; });
    };
    const bool gone = selectedID_ && !exists(*selectedID_);
    if (gone)
        selectedID_ = profiles.empty() ? std::nullopt : std::optional<Uuid>(profiles.front().id);
    // This also fills an empty selection once profiles exist, as when the first profile appears in
    // an empty list.
    if (!selectedID_ && !profiles.empty())
        selectedID_ = profiles.front().id;
    return gone;
}

void ProfilesCanvas::refreshHero()
{
    const AppState& state = context_.state;
    // Stays null when no ID is active or the active ID names a profile no longer listed; the hero
    // then shows the no-profile text.
    const Profile* active = nullptr;
    if (const auto& id = state.activeProfileID()) {
        auto found = std::find_if(state.profiles().begin(), state.profiles().end(),
            [&](const Profile& p) { return p.id == *id; });
        if (found != state.profiles().end())
            active = &*found;
    }
    heroGlyph_->setLook(heroGlyph(active != nullptr));
    heroTitle_->setFullText(active ? QString::fromStdString(active->name) : QString("No profile applied"));
    heroSubtitle_->setFullText(
        active ? ProfileSummary::card(*active, state.now()) : QString("Live mixer values are in effect."));
}

void ProfilesCanvas::refreshTiles(bool selectionGone)
{
    const AppState& state = context_.state;
    const Date now = state.now();
    std::map<Uuid, ProfileTile*> kept;
    int position = 0;
    for (const auto& profile : state.profiles()) {
        ProfileTile* tile = nullptr;
        // Reused tiles are erased from tiles_ as they are taken, so after the loop tiles_ holds
        // only the tiles of profiles that are gone.
        auto found = tiles_.find(profile.id);
        if (found != tiles_.end()) {
            tile = found->second;
            tiles_.erase(found);
        } else if (!kept.contains(profile.id)) {
            tile = new ProfileTile(context_.state, profile, addTile_->parentWidget());
            const Uuid id = profile.id;
            // The ID is captured by value, so a click selects this profile through select, which
            // refreshes.
            connect(tile, &QAbstractButton::clicked, this, [this, id] { select(id); });
        } else {
            continue; // a second profile with the same ID is not listed twice
        }
        const bool active = state.activeProfileID() && *state.activeProfileID() == profile.id;
        tile->refresh(profile, selectedID_ && *selectedID_ == profile.id, active, now);
        // position counts only listed profiles, so a skipped duplicate leaves no gap.
        placeInLayout(tilesLayout_, position++, tile);
        kept[profile.id] = tile;
    }
    // A profile deleted under the keyboard, from its tile or from the editor that showed it:
    // the keyboard goes to the tile of the profile shown now (the editor stays, showing that
    // one), so the user hears where it went and a second press deletes nothing.
    QWidget* focus = window()->focusWidget();
    // The keyboard counts as deleted under in two cases: the selected profile vanished while focus
    // sat inside the editor, or focus is on a tile still in tiles_, which by now means a tile
    // about to be dropped.
    const bool deletedUnderKeyboard = focus
        && ((selectionGone && editor_ && editor_->isAncestorOf(focus))
            || std::any_of(tiles_.begin(), tiles_.end(), [focus](const auto& stale) { return stale.second == focus; }));
    if (deletedUnderKeyboard) {
        // When no profile remains, or the selection has no tile, focus goes to the add tile
        // instead.
        QWidget* shown = selectedID_ && kept.contains(*selectedID_) ? kept.at(*selectedID_) : nullptr;
        FocusOrder::moveFocus(shown ? *shown : *addTile_);
    }
    // Stale tiles are handed to FocusOrder::letGo before the map forgets them.
    for (auto& [id, stale] : tiles_)
        tilesFocus_->letGo(stale);
    tiles_ = std::move(kept);
    // The focus chain is rebuilt from the layout's order, not from the map's ID order.
    tilesFocus_->follow(KeyedWidgets<QWidget>::inOrder(*tilesLayout_));
}

void ProfilesCanvas::refreshEditorPane()
{
    const auto& profiles = context_.state.profiles();
    const bool exists = selectedID_
        && std::any_of(profiles.begin(), profiles.end(), [&](const Profile& p) { return p.id == *selectedID_; });
    if (!exists) {
        // The editor leaves the stack and is hidden first, so the placeholder shows at once.
        // deleteLater defers its destruction to the event loop, which covers a refresh reached
        // from a call that started inside the editor.
        if (editor_) {
            pane_->removeWidget(editor_);
            editor_->hide();
            editor_->deleteLater();
            editor_ = nullptr;
        }
        pane_->setCurrentWidget(placeholder_);
        return;
    }
    if (editor_) {
        // Each refresh passes the current selection to the existing editor instead of building a
        // new one.
        editor_->setProfileID(*selectedID_);
    } else {
        // The editor is parented to the pane's host widget, the same parent as the placeholder.
        editor_ = new ProfileEditor(context_, *selectedID_, pane_->parentWidget());
        pane_->addWidget(editor_);
    }
    pane_->setCurrentWidget(editor_);
}

QString ProfilesCanvas::heroTitle() const
{
    return heroTitle_->fullText();
}

QString ProfilesCanvas::heroSubtitle() const
{
    return heroSubtitle_->fullText();
}

ProfileTile* ProfilesCanvas::tile(const Uuid& id) const
{
    auto found = tiles_.find(id);
    // Null when no tile is shown for that ID.
    return found == tiles_.end() ? nullptr : found->second;
}

std::vector<ProfileTile*> ProfilesCanvas::tilesInOrder() const
{
    // This reads the layout rather than tiles_, whose order is by ID; qobject_cast skips the add
    // tile and any item that holds no widget.
    std::vector<ProfileTile*> ordered;
    for (int i = 0; i < tilesLayout_->count(); ++i)
        if (auto* tile = qobject_cast<ProfileTile*>(tilesLayout_->itemAt(i)->widget()))
            ordered.push_back(tile);
    return ordered;
}

bool ProfilesCanvas::showsPlaceholder() const
{
    // True exactly when refreshEditorPane found no existing selected profile.
    return pane_->currentWidget() == placeholder_;
}

} // namespace tw
