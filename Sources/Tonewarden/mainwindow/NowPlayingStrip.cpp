/*
 * Shows the now-playing card. refresh() reads AppState's nowPlaying value, hides the whole card
 * when there is none, and otherwise fills the source badge, caption, title, artist and the
 * play/pause symbol. The constructor builds the fixed layout once and routes nowPlayingChanged to
 * refresh_'s request, whose callback is refresh(). The three transport buttons only send key
 * presses through MediaKey and change no state themselves. The accessors read back what is
 * currently shown.
 */
#include "Tonewarden/mainwindow/NowPlayingStrip.h"

#include "Tonewarden/design/AppIcon.h"
#include "Tonewarden/integrations/AppDirectory.h"
#include "Tonewarden/integrations/MediaKey.h"
#include "Tonewarden/mainwindow/CanvasText.h"
#include "Tonewarden/design/TextLabel.h"
#include "Tonewarden/mainwindow/CoalescedRefresh.h"
#include "Tonewarden/mainwindow/SymbolBadge.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/SectionCaps.h"
#include "Tonewarden/design/StyledButton.h"
#include "Tonewarden/design/SubtleIconButtonStyle.h"
#include "Tonewarden/design/Symbol.h"
#include "Tonewarden/state/AppState.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tw {

namespace {

// The round play / pause button: a white symbol on a filled accent circle.
class RoundSymbolButton final : public QAbstractButton {
public:
    explicit RoundSymbolButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        // The button is fixed at 32 by 32, so the ellipse drawn over its rect is a circle.
        setFixedSize(32, 32);
        setCursor(Qt::PointingHandCursor);
    }
    void setSymbol(const QString& symbol, const QString& name)
    {
        symbol_ = symbol;
        // The button shows a painted symbol and no text, so the accessible name is what tells
        // assistive technologies whether it plays or pauses.
        setAccessibleName(name);
        update();
    }
    QString symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // While pressed, the accent is darkened by a factor of 1.15.
        painter.setBrush(isDown() ? Color::brandSage().darker(115) : Color::brandSage());
        painter.drawEllipse(QRectF(rect()));
        Symbol::paintCentered(painter, QRectF(rect()).center(), 13, symbol_, Qt::white);
    }

private:
    QString symbol_;
};

StyledButton* transportButton(const QString& symbol, const QString& name, QWidget* parent)
{
    ButtonLabel label = ButtonLabel::withSymbol(symbol, 12);
    label.font = Font::system(12, Font::Weight::medium);
    auto* button = new StyledButton(std::make_unique<SubtleIconButtonStyle>(), label, parent);
    button->setAccessibleName(name);
    return button;
}

} // namespace

NowPlayingStrip::NowPlayingStrip(AppState& state, const AppDirectory& directory, MediaKey& mediaKey, QWidget* parent)
    : CardFrame(Color::cardBG(), Color::cardStroke(), Corner::tile, parent)
    , state_(state)
    , directory_(directory)
    , mediaKey_(mediaKey)
    , refresh_(new CoalescedRefresh([this] { refresh(); }, this))
{
    setElevation(Elevation::resting());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(int(Spacing::l), int(Spacing::l), int(Spacing::l), int(Spacing::l));
    row->setSpacing(int(Spacing::l));

    badge_ = new SymbolBadge({ 48, 10, Color::at(Color::brandSage(), 0.14), 22, Color::brandSage() }, "music.note", this);
    row->addWidget(badge_, 0, Qt::AlignVCenter);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* caption = new QHBoxLayout;
    caption->setSpacing(6);
    caption->addWidget(new SectionCaps("Now playing", this));
    source_ = CanvasText::label(QString(), Font::captionStrong(), Color::textTertiary(), this);
    caption->addWidget(source_);
    caption->addStretch(1);
    text->addLayout(caption);
    title_ = new TextLabel(QString(), Font::cardTitle(), QColor(), this);
    // The ignored horizontal policy stops the text's length from setting the column's width, so a
    // long title cannot push the transport buttons out. The row's stretch of 1 decides the width
    // instead.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    text->addWidget(title_);
    artist_ = new TextLabel(QString(), Font::bodyText(), Color::textSecondary(), this);
    artist_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    text->addWidget(artist_);
    row->addLayout(text, 1);

    auto* transport = new QHBoxLayout;
    transport->setSpacing(4);
    previous_ = transportButton("backward.fill", "Previous track", this);
    connect(previous_, &QAbstractButton::clicked, this, [this] { mediaKey_.press(MediaKey::previousTrack); });
    transport->addWidget(previous_, 0, Qt::AlignVCenter);
    auto* playPause = new RoundSymbolButton(this);
    playPause_ = playPause;
    connect(playPause_, &QAbstractButton::clicked, this, [this] {
        // Play/pause presses its key only while a track is known; previous and next press theirs
        // unconditionally.
        if (state_.nowPlaying())
            mediaKey_.press(MediaKey::playPause);
    });
    transport->addWidget(playPause_, 0, Qt::AlignVCenter);
    next_ = transportButton("forward.fill", "Next track", this);
    connect(next_, &QAbstractButton::clicked, this, [this] { mediaKey_.press(MediaKey::nextTrack); });
    transport->addWidget(next_, 0, Qt::AlignVCenter);
    row->addLayout(transport);

    connect(&state_, &AppState::nowPlayingChanged, refresh_, &CoalescedRefresh::request);
    // This sets the initial hidden state and content before any nowPlayingChanged arrives.
    refresh();
}

std::string NowPlayingStrip::sourceName(const NowPlayingTrack& track, const AppDirectory& directory)
{
    return track.sourceBundleID ? directory.name(*track.sourceBundleID) : "Unknown";
}

void NowPlayingStrip::refresh()
{
    const std::optional<NowPlayingTrack>& track = state_.nowPlaying();
    // The card is hidden rather than emptied, so the column closes the gap; the labels keep the
    // last track's text until another comes.
    setHidden(!track);
    if (!track)
        return;
    std::optional<QPixmap> icon;
    // An icon is used only when the track names a source and the directory yields a non-null
    // 38-pixel image at this screen's pixel ratio; otherwise the badge is given no image.
    if (track->sourceBundleID) {
        QPixmap image = AppIcon::pixmap(directory_.icon(*track->sourceBundleID), 38, devicePixelRatioF());
        if (!image.isNull())
            icon = image;
    }
    badge_->setImage(icon, 38, 8);
    source_->setText(QString("· ") + CanvasText::q(sourceName(*track, directory_)));
    title_->setFullText(CanvasText::q(track->title));
    // With no artist the label is hidden and its text set empty; artistText() reports the hidden
    // label as no value.
    artist_->setVisible(track->artist.has_value());
    artist_->setFullText(CanvasText::q(track->artist.value_or("")));
    // The symbol shows the action a press takes: pause while playing, play while paused.
    static_cast<RoundSymbolButton*>(playPause_)->setSymbol(track->isPlaying ? "pause.fill" : "play.fill",
        track->isPlaying ? "Pause" : "Play");
}

QString NowPlayingStrip::captionText() const
{
    return source_->text();
}

QString NowPlayingStrip::titleText() const
{
    return title_->fullText();
}

std::optional<QString> NowPlayingStrip::artistText() const
{
    if (artist_->isHidden())
        return std::nullopt;
    return artist_->fullText();
}

QString NowPlayingStrip::playPauseSymbol() const
{
    return static_cast<RoundSymbolButton*>(playPause_)->symbol();
}

bool NowPlayingStrip::showsSourceIcon() const
{
    return badge_->showsImage();
}

QAbstractButton* NowPlayingStrip::previousButton() const
{
    return previous_;
}

QAbstractButton* NowPlayingStrip::playPauseButton() const
{
    return playPause_;
}

QAbstractButton* NowPlayingStrip::nextButton() const
{
    return next_;
}

} // namespace tw
