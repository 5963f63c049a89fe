#pragma once

#include "TonewardenCore/Models.h"

#include <QWidget>

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace tw {

struct MainWindowContext;
class AppCardLarge;
class CoalescedRefresh;
class FeatureHighlightCard;
class LivePulse;
class LiveSignalWave;
class MixerAppList;
class NowPlayingStrip;
class OutputCard;
class StatusTag;

// The canvas of the Mixer section: a hero with a greeting that counts the sources playing, a
// subtitle, the Whisper Mode button and the live wave card; the now-playing strip while a
// track is known; three feature cards; the output card; and one large card per application in
// the mixer, with a browser's tab list under its card. Everything shown follows AppState;
// application rows are kept by bundle ID, updated in place and built only as they scroll into
// view (MixerAppList). Main thread only.
class MixerCanvas final : public QWidget {
    Q_OBJECT
public:
    explicit MixerCanvas(MainWindowContext& context, QWidget* parent = nullptr);

    // "Mixing 2 sources." or "Quiet right now.".
    static QString greeting(std::size_t liveCount);
    static QString subtitle(bool isDucking, std::size_t appCount);
    // The wave card's count: "0 sources", "1 source", "3 sources".
    static QString sourceCountText(std::size_t liveCount);
    // The mean gain of the listed applications that are live; 0.7 when none is.
    static double averageGain(const std::vector<AudioApp>& apps, const std::set<std::string>& live);
    // The feature cards' pill texts.
    static QString liveFeatureState(std::size_t liveCount);
    static QString duckFeatureState(bool isDucking);
    static QString profilesFeatureState(std::size_t profileCount, bool hasActiveProfile);

    // What is shown now (tests and the gallery).
    QString greetingText() const;
    QString subtitleText() const;
    QString sourceCountLabelText() const;
    QString whisperButtonText() const;
    QAbstractButton* whisperButton() const { return whisper_; }
    const StatusTag* liveTag() const { return liveTag_; }
    const LiveSignalWave* wave() const { return wave_; }
    qreal waveFillOpacity() const;
    const FeatureHighlightCard* featureCard(int index) const { return features_.at(index); }
    NowPlayingStrip* nowPlayingStrip() const { return nowPlaying_; }
    OutputCard* outputCard() const { return output_; }
    bool showsAppsLiveCount() const;
    QString appsLiveCountText() const;
    bool showsEmptyState() const;
    // The application cards built so far (those scrolled into view), in display order.
    std::vector<AppCardLarge*> appCards() const;
    // An application's card; null while it has not been scrolled into view.
    AppCardLarge* appCard(const std::string& bundleID) const;
    // The tab list under an application's card, when one is shown.
    QWidget* tabsList(const std::string& bundleID) const;
    MixerAppList* appList() const { return apps_; }

private:
    QWidget* buildHero();
    QWidget* buildWaveCard();
    QWidget* buildFeatureStrip();
    QWidget* buildAppsSection();
    void refresh();
    void refreshApps();

    MainWindowContext& context_;
    QLabel* greeting_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QAbstractButton* whisper_ = nullptr;
    StatusTag* liveTag_ = nullptr;
    QLabel* sourceCount_ = nullptr;
    QWidget* waveArea_ = nullptr;
    LiveSignalWave* wave_ = nullptr;
    NowPlayingStrip* nowPlaying_ = nullptr;
    std::vector<FeatureHighlightCard*> features_;
    OutputCard* output_ = nullptr;
    QWidget* appsLive_ = nullptr;
    QLabel* appsLiveText_ = nullptr;
    QWidget* emptyState_ = nullptr;
    MixerAppList* apps_ = nullptr;
    CoalescedRefresh* refresh_;
};

} // namespace tw
