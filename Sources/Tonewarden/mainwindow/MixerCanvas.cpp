/*
 * Builds the Mixer section's scrolling column (hero, now-playing strip, feature strip, output card
 * and the apps section) and keeps its texts, tag, wave and feature cards in step with AppState.
 * Eight AppState change signals go to refresh_'s request, whose callback is refresh(). refresh()
 * reads the state afresh each time and ends in refreshApps(), which shows either the empty state
 * or the application list and passes the refresh on to MixerAppList. The two local widget classes
 * are kept behind base-class pointers and cast back in refresh() and the accessors. The static
 * helpers are pure text and number functions, so tests can call them without a canvas.
 */
#include "Tonewarden/mainwindow/MixerCanvas.h"

#include "Tonewarden/mainwindow/CanvasParts.h"
#include "Tonewarden/mainwindow/CanvasText.h"
#include "Tonewarden/mainwindow/CardFrame.h"
#include "Tonewarden/mainwindow/CoalescedRefresh.h"
#include "Tonewarden/mainwindow/FeatureHighlightCard.h"
#include "Tonewarden/mainwindow/MainWindowContext.h"
#include "Tonewarden/mainwindow/MixerAppList.h"
#include "Tonewarden/mainwindow/NowPlayingStrip.h"
#include "Tonewarden/mainwindow/OutputCard.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/LivePulse.h"
#include "Tonewarden/design/LiveSignalWave.h"
#include "Tonewarden/design/SectionCaps.h"
#include "Tonewarden/design/Shapes.h"
#include "Tonewarden/design/ShushIcon.h"
#include "Tonewarden/design/StatusTag.h"
#include "Tonewarden/design/Surface.h"
#include "Tonewarden/design/SymbolView.h"
#include "Tonewarden/state/AppState.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tw {

namespace {

// The Whisper Mode button: the shush glyph and its text, on the brand gradient while engaged.
class WhisperButton final : public QAbstractButton {
public:
    // The fixed size policy makes the button keep its sizeHint, so the layout's AlignLeft leaves
    // it as wide as its text rather than stretching it.
    explicit WhisperButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFont(Font::system(12, Font::Weight::medium));
        setToolTip("Fades every app down to a whisper. One more tap brings everything back.");
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setOn(false);
    }

    void setOn(bool on)
    {
        // The text is empty only before the first call, so the constructor's setOn(false) still
        // sets the caption even though on_ already starts false; later calls with an unchanged
        // state return without a relayout.
        if (on == on_ && !text().isEmpty())
            return;
        on_ = on;
        setText(on ? "Whisper Mode on — tap to restore" : "Engage Whisper Mode");
        // The two captions differ in length, so the size hint changes and the layout has to be
        // told.
        updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        QFontMetricsF metrics(font());
        // Left padding 12, the 13-point glyph, a 6-point gap, the text, then right padding 12:
        // text 100 wide gives 143. The height pads 7 above and below the taller of glyph and font
        // line, so a 15-point line gives 29.
        qreal width = 12 + 13 + 6 + metrics.horizontalAdvance(text()) + 12;
        qreal height = 7 + std::max<qreal>(13, metrics.height()) + 7;
        return { int(std::ceil(width)), int(std::ceil(height)) };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset keeps the 1-pixel stroke wholly inside the widget instead of
        // clipped at its edges.
        QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape = Shapes::continuousRect(body, 8);
        if (on_)
            painter.fillPath(shape, BrandGradient::primary());
        else
            painter.fillPath(shape, Color::cardBG());
        painter.setPen(QPen(on_ ? Color::at(Color::brandSage(), 0.4) : Color::cardStroke(), 1));
        painter.drawPath(shape);
        // This dims only what is drawn after it, the glyph and text; the fill and stroke are
        // already painted at full opacity.
        if (isDown())
            painter.setOpacity(0.8);
        QColor foreground = on_ ? QColor(Qt::white) : Color::textPrimary();
        // The glyph sits at x 12, centred vertically, so in a 29-high button its top is at 8. The
        // text takes the span from the glyph's right edge plus the 6 gap to the 12 right padding,
        // matching sizeHint.
        QRectF glyph(12, (height() - 13) / 2.0, 13, 13);
        ShushIcon::paint(painter, glyph, foreground, ShushIcon::templateImage());
        painter.setPen(foreground);
        painter.drawText(QRectF(glyph.right() + 6, 0, width() - glyph.right() - 6 - 12, height()),
            Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    bool on_ = false;
};

// The wave card's 150-point area: a tinted rounded field with the signal wave over it.
class WaveArea final : public QWidget {
public:
    explicit WaveArea(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(150);
    }
    // The fill eases to a new opacity over 0.4 s once the area is on screen.
    void setFillOpacity(qreal opacity)
    {
        // While the area is hidden the value jumps, so an area that appears later shows the
        // current fill instead of easing from a stale one.
        if (isVisible())
            opacity_->setTarget(opacity, Motion::easeOut(0.4));
        else
            opacity_->jumpTo(opacity);
    }
    qreal fillOpacity() const { return opacity_->value(); }
    // Tells `wave`, drawn over this area, whenever the fill changes under it.
    void keepInformed(LiveSignalWave* wave)
    {
        // The wave is the connection's context, so the connection ends when the wave is destroyed.
        connect(opacity_, &Transition::valueChanged, wave, [wave] { wave->underlayChanged(); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(Shapes::continuousRect(rect(), 12), Color::at(Color::brandSage(), opacity_->value()));
    }

private:
    // This starts at 0.06, the idle fill refresh() sets when nothing is live, so the first refresh
    // leaves it unchanged.
    Transition* opacity_ = new Transition(this, 0.06);
};

} // namespace

MixerCanvas::MixerCanvas(MainWindowContext& context, QWidget* parent)
    : QWidget(parent)
    , context_(context)
    , refresh_(new CoalescedRefresh([this] { refresh(); }, this))
{
    // scrollingColumn hands the scroll area back through this out-parameter; the application list
    // needs it below to follow the area's viewport.
    QScrollArea* area = nullptr;
    QVBoxLayout* column = CanvasText::scrollingColumn(this, Spacing::xxl,
        QMargins(int(Spacing::xl), int(Spacing::xl), int(Spacing::xl), int(Spacing::xxl)), &area);
    // The widget this column lays out becomes the parent of the now-playing strip and the output
    // card.
    QWidget* content = column->parentWidget();
    column->addWidget(buildHero());
    nowPlaying_ = new NowPlayingStrip(context_.state, context_.directory, context_.mediaKey, content);
    column->addWidget(nowPlaying_);
    column->addWidget(buildFeatureStrip());
    output_ = new OutputCard(context_.state, content);
    column->addWidget(output_);
    column->addWidget(buildAppsSection());
    column->addStretch(1);
    // This must come after buildAppsSection, which creates apps_.
    apps_->follow(area);

    AppState& state = context_.state;
    // These are the AppState signals whose values refresh() reads; the now-playing strip and the
    // output card subscribe to their own.
    for (auto signal : { &AppState::liveBundleIDsChanged, &AppState::isDuckingChanged, &AppState::appsChanged,
             &AppState::isWhisperModeChanged, &AppState::activeProfileIDChanged, &AppState::profilesChanged,
             &AppState::duckedBundleIDsChanged, &AppState::browserTabsChanged })
        connect(&state, signal, refresh_, &CoalescedRefresh::request);
    // This fills everything once at construction, before any signal has fired.
    refresh();
}

QWidget* MixerCanvas::buildHero()
{
    auto* hero = new QWidget;
    auto* row = new QHBoxLayout(hero);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(int(Spacing::xl));

    auto* text = new QWidget(hero);
    auto* textColumn = new QVBoxLayout(text);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(14);
    auto* caps = new QHBoxLayout;
    caps->setSpacing(6);
    caps->addWidget(new SymbolView("slider.horizontal.3", 11, Color::brandSage(), text));
    caps->addWidget(new SectionCaps("Live mixer", text));
    caps->addStretch(1);
    textColumn->addLayout(caps);
    greeting_ = CanvasText::label(QString(), CanvasText::tracked(Font::heroDisplay(), -0.6), Color::textPrimary(), text);
    greeting_->setWordWrap(true);
    // The greeting is capped at two lines of the hero font, so a longer greeting is cut by the
    // label's height instead of making the hero taller.
    greeting_->setMaximumHeight(int(std::ceil(QFontMetricsF(greeting_->font()).lineSpacing() * 2)));
    textColumn->addWidget(greeting_);
    subtitle_ = CanvasText::label(QString(), Font::system(15), Color::textSecondary(), text);
    subtitle_->setWordWrap(true);
    textColumn->addWidget(subtitle_);
    auto* whisper = new WhisperButton(text);
    whisper_ = whisper;
    // The button only asks AppState to toggle; its caption follows the state in refresh().
    connect(whisper_, &QAbstractButton::clicked, this, [this] { context_.state.toggleWhisperMode(); });
    textColumn->addSpacing(4);
    textColumn->addWidget(whisper_, 0, Qt::AlignLeft);
    row->addWidget(text, 1, Qt::AlignVCenter);
    // The text column and the wave card each get stretch 1, so they split the hero's width
    // equally.
    row->addWidget(buildWaveCard(), 1, Qt::AlignVCenter);
    return hero;
}

QWidget* MixerCanvas::buildWaveCard()
{
    auto* card = new CardFrame(Color::white(0.045), Color::cardStroke(), Corner::tile);
    card->setElevation(Elevation::hero());
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(int(Spacing::l), int(Spacing::l), int(Spacing::l), int(Spacing::l));
    column->setSpacing(14);
    auto* header = new QHBoxLayout;
    liveTag_ = new StatusTag("Idle", Color::textTertiary(), true, false, card);
    header->addWidget(liveTag_);
    header->addStretch(1);
    sourceCount_ = CanvasText::label(QString(), Font::captionStrong(), Color::textSecondary(), card);
    header->addWidget(sourceCount_);
    column->addLayout(header);
    auto* area = new WaveArea(card);
    waveArea_ = area;
    auto* areaLayout = new QHBoxLayout(area);
    areaLayout->setContentsMargins(18, 0, 18, 0);
    wave_ = new LiveSignalWave(area);
    wave_->setColor(Color::brandSage());
    wave_->setLineWidth(2.6);
    areaLayout->addWidget(wave_);
    area->keepInformed(wave_);
    column->addWidget(area);
    return card;
}

QWidget* MixerCanvas::buildFeatureStrip()
{
    auto* strip = new QWidget;
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(int(Spacing::m));
    // refresh() relies on this order: index 0 for live sources, 1 for ducking, 2 for profiles.
    features_ = {
        new FeatureHighlightCard("bolt.fill", Color::brandCoral(), "Mystery Sound Finder",
            "Catch any app the moment it makes a sound, even if it's hiding in another workspace.", strip),
        new FeatureHighlightCard("waveform.badge.minus", Color::brandSage(), "Auto-Duck on calls",
            "Music fades when a Zoom or Slack call begins. Restores the moment you hang up.", strip),
        new FeatureHighlightCard("rectangle.stack.fill", Color::brandMint(), "Focus profiles",
            "Bind volume layouts to desktop focus modes — Work flips Slack down automatically.", strip),
    };
    for (FeatureHighlightCard* card : features_)
        row->addWidget(card, 1);
    return strip;
}

QWidget* MixerCanvas::buildAppsSection()
{
    auto* section = new QWidget;
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(Spacing::m));

    auto* header = new QHBoxLayout;
    header->addWidget(new SectionCaps("Apps", section));
    header->addStretch(1);
    appsLiveText_ = CanvasText::label(QString(), Font::metric(), Color::brandCoral());
    appsLive_ = CanvasParts::pulseLine(6, appsLiveText_, 5, section);
    header->addWidget(appsLive_);
    column->addLayout(header);

    emptyState_ = CanvasParts::emptyState("waveform", "Nothing's playing.",
        "Apps appear here the moment they make any sound.", 320, section);
    column->addWidget(emptyState_);

    apps_ = new MixerAppList(context_, section);
    column->addWidget(apps_);
    return section;
}

QString MixerCanvas::greeting(std::size_t liveCount)
{
    // One live source gives "Mixing 1 source." and three give "Mixing 3 sources.".
    if (liveCount == 0)
        return "Quiet right now.";
    return "Mixing " + QString::number(liveCount) + " source" + (liveCount == 1 ? "" : "s") + ".";
}

QString MixerCanvas::subtitle(bool isDucking, std::size_t appCount)
{
    // Ducking outranks the count, so two connected apps during a call still read as the ducking
    // line.
    if (isDucking)
        return "Music ducked — a call is active.";
    if (appCount > 0)
        return QString::number(appCount) + " app" + (appCount == 1 ? "" : "s") + " connected.";
    return "Open Spotify, Slack, a YouTube tab — apps appear here.";
}

QString MixerCanvas::sourceCountText(std::size_t liveCount)
{
    return QString::number(liveCount) + " source" + (liveCount == 1 ? "" : "s");
}

double MixerCanvas::averageGain(const std::vector<AudioApp>& apps, const std::set<std::string>& live)
{
    double sum = 0;
    std::size_t count = 0;
    // An application counts only if it is listed and in the live set. Gains 0.5 and 0.9 live, with
    // a third app not live, give 0.7; a live ID with no listed app adds nothing.
    for (const AudioApp& app : apps) {
        if (!live.count(app.bundleID))
            continue;
        sum += double(app.gain);
        ++count;
    }
    // With nothing live the wave gets 0.7 instead of a division by zero.
    return count == 0 ? 0.7 : sum / double(count);
}

QString MixerCanvas::liveFeatureState(std::size_t liveCount)
{
    return liveCount > 0 ? QString::number(liveCount) + " live" : QString("Listening");
}

QString MixerCanvas::duckFeatureState(bool isDucking)
{
    return isDucking ? "Ducking now" : "Standing by";
}

QString MixerCanvas::profilesFeatureState(std::size_t profileCount, bool hasActiveProfile)
{
    // An active profile outranks the count; three profiles with none active give "3 saved".
    return hasActiveProfile ? QString("Profile active") : QString::number(profileCount) + " saved";
}

void MixerCanvas::refresh()
{
    const AppState& state = context_.state;
    std::size_t live = state.liveBundleIDs().size();
    greeting_->setText(greeting(live));
    subtitle_->setText(subtitle(state.isDucking(), state.apps().size()));
    // whisper_ is set only in buildHero, to a WhisperButton, which is what this cast and
    // whisperButtonText rely on.
    static_cast<WhisperButton*>(whisper_)->setOn(state.isWhisperMode());

    liveTag_->setText(live > 0 ? "Live" : "Idle");
    liveTag_->setAccent(live > 0 ? Color::brandCoral() : Color::textTertiary());
    liveTag_->setMarker(true, live > 0);
    sourceCount_->setText(sourceCountText(live));
    // The tint is 14% while anything is live and 6% when idle; WaveArea animates the change only
    // while it is on screen.
    static_cast<WaveArea*>(waveArea_)->setFillOpacity(live > 0 ? 0.14 : 0.06);
    // The count is clamped to 2^30 before the int conversion, so a huge count cannot wrap
    // negative.
    wave_->setLiveCount(int(std::min<std::size_t>(live, 1u << 30)));
    wave_->setAverageGain(averageGain(state.apps(), state.liveBundleIDs()));

    features_[0]->setState(liveFeatureState(live), live > 0);
    features_[1]->setState(duckFeatureState(state.isDucking()), state.isDucking());
    bool active = state.activeProfileID().has_value();
    features_[2]->setState(profilesFeatureState(state.profiles().size(), active), active);

    appsLiveText_->setText(QString::number(live) + " live");
    // With nothing live the pulse line is hidden, though its text is still set to "0 live".
    appsLive_->setVisible(live > 0);
    refreshApps();
}

void MixerCanvas::refreshApps()
{
    // The empty state and the list are never shown together. The list is refreshed even while
    // hidden, so its rows match the model when applications return.
    bool empty = context_.state.apps().empty();
    emptyState_->setVisible(empty);
    apps_->setVisible(!empty);
    apps_->refresh();
}

QString MixerCanvas::greetingText() const
{
    return greeting_->text();
}

QString MixerCanvas::subtitleText() const
{
    return subtitle_->text();
}

QString MixerCanvas::sourceCountLabelText() const
{
    return sourceCount_->text();
}

QString MixerCanvas::whisperButtonText() const
{
    return whisper_->text();
}

qreal MixerCanvas::waveFillOpacity() const
{
    return static_cast<WaveArea*>(waveArea_)->fillOpacity();
}

bool MixerCanvas::showsAppsLiveCount() const
{
    // isHidden reads the widget's own flag, so the answer holds even while the canvas itself is
    // not on screen, as in tests.
    return !appsLive_->isHidden();
}

QString MixerCanvas::appsLiveCountText() const
{
    return appsLiveText_->text();
}

bool MixerCanvas::showsEmptyState() const
{
    return !emptyState_->isHidden();
}

std::vector<AppCardLarge*> MixerCanvas::appCards() const
{
    return apps_->cards();
}

AppCardLarge* MixerCanvas::appCard(const std::string& bundleID) const
{
    return apps_->card(bundleID);
}

QWidget* MixerCanvas::tabsList(const std::string& bundleID) const
{
    return apps_->tabsList(bundleID);
}

} // namespace tw
