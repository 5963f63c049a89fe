#pragma once

// moc cannot parse some C++20 standard headers these pull in; it needs none of them.
#ifndef Q_MOC_RUN
#include "TonewardenCore/Models.h"
#endif

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace tw {

class AppDirectory;
class AppIconTile;
class ChoiceMenu;
class LevelSlider;
class StyledButton;
class TextLabel;
struct AudioOutputDevice;

// One application of the profile editor's draft: icon, name, gain slider, percent, mute,
// output route and remove. It edits nothing itself; it reports the user's actions with the
// application's index in the draft, which the editor keeps up to date, and the editor applies
// them to the draft.
// Main thread only.
class ProfileEditorRow final : public QWidget {
    Q_OBJECT

public:
    ProfileEditorRow(const AppDirectory& directory, int index, QWidget* parent = nullptr);

    int index() const { return index_; }
    // The row's application moved to another place in the draft.
    void setIndex(int index) { index_ = index; }
    // Shows the row's application as the draft holds it now; its route button names where the
    // route sends it among `devices`.
    void refresh(const AudioApp& app, const std::vector<AudioOutputDevice>& devices);

    // The routing menu for the entry's route and the devices listed now, as the mixer's cards
    // show theirs (RoutingChoices); a pick is reported by routeChosen.
    ChoiceMenu* buildRouteMenu(const std::vector<AudioOutputDevice>& devices);

    QString nameText() const;
    QString percentText() const;
    LevelSlider* slider() const { return slider_; }
    StyledButton* muteButton() const { return mute_; }
    StyledButton* routeButton() const { return route_; }
    StyledButton* removeButton() const { return remove_; }

signals:
    void gainEdited(int index, double value);
    void muteClicked(int index);
    void routeChosen(int index, const std::optional<std::string>& deviceUID);
    void routeMenuRequested(int index);
    void removeClicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const AppDirectory& directory_;
    int index_;
    std::optional<AudioApp> shown_;
    AppIconTile* icon_;
    TextLabel* name_;
    LevelSlider* slider_;
    QLabel* percent_;
    StyledButton* mute_;
    StyledButton* route_;
    StyledButton* remove_;
};

} // namespace tw
