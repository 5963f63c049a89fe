#pragma once

// moc cannot parse some C++20 standard headers these pull in; it needs none of them.
#ifndef Q_MOC_RUN
#include "TonewardenCore/Models.h"
#endif
#include "Tonewarden/design/TileButton.h"

class QLabel;

namespace tw {
class ChoiceMenu;
class TextLabel;
}

namespace tw {

class AppState;
class SymbolTile;

// One saved profile in the profiles list: name, summary and the "Active" badge. A click
// selects it (clicked()); its context menu applies, duplicates or deletes it. Updated in place
// when the profile or its flags change. Main thread only.
class ProfileTile final : public TileButton {
    Q_OBJECT

public:
    enum class Look { selected, hover, resting };

    ProfileTile(AppState& state, const Profile& profile, QWidget* parent = nullptr);

    // Shows the profile (name, summary against `now`) and its flags.
    void refresh(const Profile& profile, bool isSelected, bool isActive, Date now);

    const Uuid& profileID() const { return id_; }
    bool isSelected() const { return selected_; }
    bool isActive() const { return active_; }
    Look look() const;
    QString nameText() const;
    QString summaryText() const;
    bool showsActiveBadge() const;

    // The context menu, built for this tile's profile (the caller shows and deletes it).
    ChoiceMenu* buildContextMenu();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    AppState& state_;
    Uuid id_;
    bool selected_ = false;
    bool active_ = false;
    SymbolTile* glyph_;
    TextLabel* name_;
    TextLabel* summary_;
    QLabel* badge_;
};

} // namespace tw
