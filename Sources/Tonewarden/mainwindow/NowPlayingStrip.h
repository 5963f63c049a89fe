#pragma once

#include "Tonewarden/integrations/NowPlayingTrack.h"
#include "Tonewarden/mainwindow/CardFrame.h"

#include <optional>
#include <string>

class QAbstractButton;
class QLabel;

namespace tw {

class AppDirectory;
class AppState;
class CoalescedRefresh;
class TextLabel;
class MediaKey;
class StyledButton;
class SymbolBadge;

// The card the mixer canvas shows while the system reports a now-playing track: the playing
// application's icon (or a note), "Now playing" with its name, the title and artist, and
// previous / play-pause / next buttons that press the media keys. It follows AppState's
// now-playing value and hides itself, taking no space, while there is none. Main thread only.
class NowPlayingStrip final : public CardFrame {
    Q_OBJECT
public:
    NowPlayingStrip(AppState& state, const AppDirectory& directory, MediaKey& mediaKey, QWidget* parent = nullptr);

    // The playing application's name, or "Unknown" when the track names none.
    static std::string sourceName(const NowPlayingTrack& track, const AppDirectory& directory);

    QString captionText() const;
    QString titleText() const;
    std::optional<QString> artistText() const;
    QString playPauseSymbol() const;
    bool showsSourceIcon() const;
    QAbstractButton* previousButton() const;
    QAbstractButton* playPauseButton() const;
    QAbstractButton* nextButton() const;

private:
    void refresh();

    AppState& state_;
    const AppDirectory& directory_;
    MediaKey& mediaKey_;
    SymbolBadge* badge_;
    QLabel* source_;
    TextLabel* title_;
    TextLabel* artist_;
    StyledButton* previous_;
    QAbstractButton* playPause_;
    StyledButton* next_;
    CoalescedRefresh* refresh_;
};

} // namespace tw
