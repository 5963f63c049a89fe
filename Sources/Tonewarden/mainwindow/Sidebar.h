#pragma once

#include "Tonewarden/mainwindow/MainWindowSection.h"

#include <QWidget>

#include <map>
#include <optional>

class QLabel;

namespace tw {

class AppState;
class CoalescedRefresh;
class SidebarItem;
class StyledButton;

// The main window's left column: the wordmark, the five primary sections, the settings
// section at the bottom and a status footer (how many sources play, whether a call ducks
// audio, and the "Simulated audio" tag while the audio is simulated). A click asks for a section (sectionClicked); the window owns the selection and
// passes it back with setSelection. Reads AppState; writes nothing. Main thread only.
class Sidebar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int columnWidth = 200;

    Sidebar(AppState& state, bool simulatedAudio, QWidget* parent = nullptr);

    void setSelection(MainWindowSection section, bool animated = true);
    MainWindowSection selection() const { return selection_; }
    SidebarItem* item(MainWindowSection section) const;
    // The window's primary menu button beside the wordmark; shown while the window has
    // commands for it (setMenuAvailable).
    StyledButton* menuButton() const { return menuButton_; }
    void setMenuAvailable(bool available);

    // The badge of a section's row: the live count on the Mixer row while something is live.
    static std::optional<int> badge(MainWindowSection section, std::size_t liveCount);
    // "1 source active", "12 sources active".
    static QString liveText(std::size_t liveCount);

    // The footer lines shown now.
    bool showsLiveLine() const;
    bool showsDuckLine() const;
    QString liveLineText() const;
    bool showsSimulatedTag() const { return simulatedTag_ != nullptr; }

signals:
    void sectionClicked(MainWindowSection section);
    void menuRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    QWidget* sectionList();

    AppState& state_;
    MainWindowSection selection_ = MainWindowSection::mixer;
    std::map<MainWindowSection, SidebarItem*> items_;
    StyledButton* menuButton_;
    QWidget* liveLine_;
    QLabel* liveLabel_;
    QWidget* duckLine_;
    QWidget* simulatedTag_ = nullptr;
    CoalescedRefresh* refresh_;
};

} // namespace tw
