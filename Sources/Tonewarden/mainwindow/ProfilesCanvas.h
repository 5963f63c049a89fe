#pragma once

// moc cannot parse some C++20 standard headers these pull in; it needs none of them.
#ifndef Q_MOC_RUN
#include "Platform/Uuid.h"
#endif

#include <QWidget>

#include <map>
#include <memory>
#include <optional>

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace tw {

class AddProfileTile;
class CoalescedRefresh;
class FocusOrder;
class ProfileEditor;
class ProfileTile;
class SymbolTile;
class TextLabel;
struct MainWindowContext;

// The "Profiles" section: the active profile, the list of saved profiles with a tile that
// captures a new one, and the editor of the selected profile. Its only state is the selection,
// which it keeps on an existing profile: the first one when it appears, the new one after a
// creation, the first remaining one when the selected profile goes away. A profile deleted
// under the keyboard (its tile, or the editor showing it) leaves the keyboard on the tile of the
// profile shown then, or on the new-profile tile when none is left.
//
// Threads: main thread only.
class ProfilesCanvas final : public QWidget {
    Q_OBJECT

public:
    ProfilesCanvas(MainWindowContext& context, QWidget* parent = nullptr);
    ~ProfilesCanvas() override;

    const std::optional<Uuid>& selectedID() const { return selectedID_; }
    // A tile's click.
    void select(const Uuid& id);
    // Brings the view up to date now instead of at the next turn of the event loop.
    void flushRefresh();

    // --- What the canvas shows (tests read these)
    // The active-profile card's two lines, whole (each is shortened to fit one line).
    QString heroTitle() const;
    QString heroSubtitle() const;
    const TextLabel* heroTitleLabel() const { return heroTitle_; }
    const TextLabel* heroSubtitleLabel() const { return heroSubtitle_; }
    ProfileTile* tile(const Uuid& id) const;
    std::vector<ProfileTile*> tilesInOrder() const;
    AddProfileTile* addTile() const { return addTile_; }
    // The editor while the selection names an existing profile; null while the placeholder shows.
    ProfileEditor* editor() const { return editor_; }
    bool showsPlaceholder() const;

private:
    void refresh();
    // Whether the selected profile went.
    bool followProfileCount();
    void refreshHero();
    void refreshTiles(bool selectionGone);
    void refreshEditorPane();

    MainWindowContext& context_;
    std::optional<Uuid> selectedID_;
    std::size_t lastCount_ = 0;
    CoalescedRefresh* refresher_;

    SymbolTile* heroGlyph_;
    TextLabel* heroTitle_;
    TextLabel* heroSubtitle_;
    QVBoxLayout* tilesLayout_;
    std::unique_ptr<FocusOrder> tilesFocus_;
    std::map<Uuid, ProfileTile*> tiles_;
    AddProfileTile* addTile_;
    QStackedLayout* pane_;
    QWidget* placeholder_;
    ProfileEditor* editor_ = nullptr;
};

} // namespace tw
