/*
 * Builds the Focus section and keeps it showing the state's pomodoro cycle. Changes to the phase,
 * the two lengths, the applications, the added candidates or the chosen focus application reach
 * refresh() through refresher_. refresh() redraws the ring, texts, buttons, slider rows and
 * chooser. A one-second timer calls only refreshRing(), so the countdown moves. Buttons and
 * sliders never update widgets directly: they call AppState operations and let the change signals
 * bring the view up to date. The static helpers turn a phase, a time and the lengths into the
 * shown texts, and map slider positions to whole minutes.
 */
#include "Tonewarden/mainwindow/FocusCanvas.h"

#include "Tonewarden/mainwindow/CanvasButtons.h"
#include "Tonewarden/mainwindow/CanvasText.h"
#include "Tonewarden/mainwindow/CoalescedRefresh.h"
#include "Tonewarden/mainwindow/FocusAppChooser.h"
#include "Tonewarden/mainwindow/MainWindowContext.h"
#include "Tonewarden/mainwindow/SettingsCanvasHeader.h"
#include "Tonewarden/mainwindow/TitledSliderRow.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/Hairline.h"
#include "Tonewarden/design/RingProgress.h"
#include "Tonewarden/design/StyledButton.h"
#include "Tonewarden/design/Surface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tw {

namespace {

constexpr qreal ringDiameter = 130;
constexpr qreal ringLineWidth = 8;

// Maps a slider position to whole minutes in [lowest, span]. NaN counts as 0, and the position is
// clamped to ±1e6 so the product stays far inside int64 range. The fraction is then truncated.
// With span 60 and lowest 5: 0.42 gives 25.2, then 25; 0.05 gives 3, raised to 5; 1.5 gives 90,
// lowered to 60.
std::int64_t wholeMinutes(double position, double span, std::int64_t lowest)
{
    if (std::isnan(position))
        position = 0;
    const double product = std::trunc(std::clamp(position, -1e6, 1e6) * span);
    return std::clamp(static_cast<std::int64_t>(product), lowest, static_cast<std::int64_t>(span));
}

Surface* card(Surface::Variant variant, qreal padding, qreal corner, QWidget* content, QWidget* parent)
{
    auto* surface = new Surface(variant, padding, corner, parent);
    surface->setContent(content);
    return surface;
}

} // namespace

FocusCanvas::FocusCanvas(MainWindowContext& context, QWidget* parent)
    : QWidget(parent), context_(context), refresher_(new CoalescedRefresh([this] { refresh(); }, this))
{
    QVBoxLayout* column = CanvasText::scrollingColumn(this, Spacing::xl,
        QMargins(int(Spacing::xl), int(Spacing::xl), int(Spacing::xl), int(Spacing::xxl)));
    QWidget* content = column->parentWidget();

    column->addWidget(new SettingsCanvasHeader("Focus", "Pomodoro for your audio",
        "Run a focus block. tonewarden mutes everything except your designated focus app, then restores on break. "
        "Optional: keep one app (white noise, lo-fi) playing the whole time.",
        content));

    // The hero card: ring, phase texts, buttons.
    auto* hero = new QWidget;
    auto* heroRow = new QHBoxLayout(hero);
    heroRow->setContentsMargins(0, 0, 0, 0);
    heroRow->setSpacing(int(Spacing::xl));
    ring_ = new RingProgress(hero);
    ring_->setTrackColor(Color::white(0.06));
    ring_->setUseGradient(false);
    ring_->setLineWidth(ringLineWidth);
    ring_->setAnimate(true);
    // The fixed side adds the line width to the diameter: 130 + 8 = 138 pixels.
    ring_->setFixedSize(int(ringDiameter + ringLineWidth), int(ringDiameter + ringLineWidth));
    auto* center = new QWidget;
    auto* centerColumn = new QVBoxLayout(center);
    centerColumn->setContentsMargins(0, 0, 0, 0);
    centerColumn->setSpacing(0);
    QFont labelFont = Font::system(24, Font::Weight::semibold, Font::Design::rounded);
    ringLabel_ = CanvasText::label(QString(), labelFont, Color::textPrimary(), center);
    ringLabel_->setAlignment(Qt::AlignHCenter);
    ringCaption_ = CanvasText::label(QString(), Font::system(11), Color::textSecondary(), center);
    ringCaption_->setAlignment(Qt::AlignHCenter);
    centerColumn->addStretch(1);
    centerColumn->addWidget(ringLabel_);
    centerColumn->addWidget(ringCaption_);
    centerColumn->addStretch(1);
    // Stretches above and below centre the label and caption vertically, and that column becomes
    // the ring's centre.
    ring_->setCenter(center);
    heroRow->addWidget(ring_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(int(Spacing::s));
    QFont titleFont = Font::displayXL();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    title_ = CanvasText::label(QString(), titleFont, Color::textPrimary(), hero);
    subtitle_ = CanvasText::label(QString(), Font::bodyText(), Color::textSecondary(), hero);
    subtitle_->setWordWrap(true);
    texts->addStretch(1);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // The text is left empty here; refresh() sets both text and symbol from the phase.
    primary_ = CanvasButtons::primary({}, "play.fill", hero);
    primary_->setObjectName("primary");
    connect(primary_, &QAbstractButton::clicked, this, &FocusCanvas::primaryAction);
    cancel_ = CanvasButtons::ghost("Cancel", {}, std::nullopt, hero);
    cancel_->setObjectName("cancel");
    connect(cancel_, &QAbstractButton::clicked, this, &FocusCanvas::cancel);
    buttons->addWidget(primary_);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    texts->addLayout(buttons);
    texts->addStretch(1);
    heroRow->addLayout(texts, 1);
    column->addWidget(card(Surface::Variant::raised, Spacing::xl, Corner::tile, hero, content));

    // The cycle settings.
    auto* settings = new QWidget;
    auto* rows = new QVBoxLayout(settings);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(int(Spacing::m));
    rows->addWidget(CanvasText::label(QStringLiteral("Cycle settings"), Font::cardTitle(), Color::textPrimary(), settings));
    focusRow_ = new TitledSliderRow("Focus duration", {}, settings);
    breakRow_ = new TitledSliderRow("Break duration", {}, settings);
    // The chooser has no state connections of its own; refresh() calls chooser_->refresh() each
    // time it runs.
    chooser_ = new FocusAppChooser(context_, settings);
    rows->addWidget(focusRow_);
    rows->addWidget(new Hairline(settings));
    rows->addWidget(breakRow_);
    rows->addWidget(new Hairline(settings));
    rows->addWidget(chooser_);
    column->addWidget(card(Surface::Variant::plain, Spacing::l, Corner::card, settings, content));
    column->addStretch(1);
    // A slider edit only writes minutes to the state. The row shows the new value when the change
    // signal leads back to refresh().
    connect(focusRow_, &TitledSliderRow::edited, this, &FocusCanvas::setFocusPosition);
    connect(breakRow_, &TitledSliderRow::edited, this, &FocusCanvas::setBreakPosition);
    content->setAutoFillBackground(false);

    AppState& state = context_.state;
    // All six signals go to the same request slot, so any of them leads to refresh() through
    // refresher_ rather than directly.
    for (auto signal : { &AppState::pomodoroPhaseChanged, &AppState::pomodoroFocusMinutesChanged,
             &AppState::pomodoroBreakMinutesChanged, &AppState::appsChanged, &AppState::focusCandidateBundleIDsChanged,
             &AppState::pomodoroFocusBundleIDChanged })
        connect(&state, signal, refresher_, &CoalescedRefresh::request);

    // The ring's own clock: a view refresh once a second; the time it shows is the state's.
    ringTimer_ = new QTimer(this);
    // Only the ring is redrawn each second. The remaining time is recomputed from state.now() and
    // the phase's end, so a late tick still shows the right value.
    ringTimer_->setInterval(1000);
    connect(ringTimer_, &QTimer::timeout, this, &FocusCanvas::refreshRing);
    ringTimer_->start();

    // Fills every text and value now; until then the labels are empty.
    refresh();
}

FocusCanvas::~FocusCanvas() = default;

FocusCanvas::RingInfo FocusCanvas::ringInfo(const Phase& phase, Date now, std::int64_t focusMinutes,
    std::int64_t breakMinutes)
{
    // Idle shows an empty ring and the whole focus length: 25 minutes gives "25:00".
    if (phase.isIdle())
        return { 0, QString::number(focusMinutes) + ":00" };
    // A negative or NaN remaining time becomes 0, so an overdue phase shows "0:00" and full
    // progress.
    double remaining = phase.endsAt.secondsSince(now);
    if (!(remaining > 0)) // also when it is not a number
        remaining = 0;
    const double total = double(phase.isFocus() ? focusMinutes : breakMinutes) * 60.0;
    // Lengths set elsewhere may be zero; a full ring then, never a division by zero.
    const double progress = total > 0 ? (total - remaining) / total : 1.0;
    return { progress, formatSeconds(remaining) };
}

QString FocusCanvas::formatSeconds(double seconds)
{
    if (!std::isfinite(seconds))
        seconds = 0;
    // The clamp keeps the cast inside long long's range, and the cast truncates. 1499.7 seconds
    // become 1499, that is 24 minutes and 59 seconds, shown as "24:59". Seconds are padded to two
    // digits but minutes are not, so 65 seconds give "1:05".
    const auto whole = static_cast<long long>(std::clamp(seconds, -1e15, 1e15));
    const long long minutes = whole / 60;
    const long long rest = whole % 60;
    return QString::number(minutes) + ':' + QString("%1").arg(rest, 2, 10, QChar('0'));
}

QString FocusCanvas::primaryButtonLabel(const Phase& phase, std::int64_t focusMinutes)
{
    // Each label names what primaryAction() does in the same phase.
    if (phase.isFocus())
        return "Skip to break";
    if (phase.isBreak())
        return "Skip to idle";
    return "Start " + QString::number(focusMinutes) + "-minute focus";
}

QString FocusCanvas::phaseTitle(const Phase& phase)
{
    if (phase.isFocus())
        return "Deep work in progress";
    if (phase.isBreak())
        return "Take a breath";
    return "Ready to focus";
}

QString FocusCanvas::phaseSubtitle(const Phase& phase)
{
    if (phase.isFocus())
        return "Everything's quiet except your focus app.";
    if (phase.isBreak())
        return "Volumes restored. Stretch, water, breathe.";
    return "Hit start, tonewarden takes care of the noise.";
}

QString FocusCanvas::ringCaption(const Phase& phase)
{
    if (phase.isFocus())
        return "focus";
    if (phase.isBreak())
        return "break";
    return "ready";
}

std::int64_t FocusCanvas::focusMinutes(double position)
{
    // The focus slider covers 5 to 60 minutes and the break slider 1 to 30. Positions are minutes
    // over the span, the inverse of focusPosition and breakPosition up to truncation.
    return wholeMinutes(position, 60, 5);
}

std::int64_t FocusCanvas::breakMinutes(double position)
{
    return wholeMinutes(position, 30, 1);
}

void FocusCanvas::primaryAction()
{
    AppState& state = context_.state;
    const Phase phase = state.pomodoroPhase();
    // Makes the same three-way choice as primaryButtonLabel, so a click does what the button says.
    if (phase.isFocus())
        state.skipPomodoroToBreak();
    else if (phase.isBreak())
        state.skipPomodoroToIdle();
    else
        state.startPomodoroFocus();
}

void FocusCanvas::cancel()
{
    context_.state.cancelPomodoro(false);
}

void FocusCanvas::setFocusPosition(double position)
{
    context_.state.setPomodoroFocusMinutes(focusMinutes(position));
}

void FocusCanvas::setBreakPosition(double position)
{
    context_.state.setPomodoroBreakMinutes(breakMinutes(position));
}

void FocusCanvas::refreshRing()
{
    const AppState& state = context_.state;
    const Phase& phase = state.pomodoroPhase();
    const RingInfo info = ringInfo(phase, state.now(), state.pomodoroFocusMinutes(), state.pomodoroBreakMinutes());
    ring_->setProgress(info.progress);
    // Sage for focus, coral for break, and the tertiary text colour when idle.
    ring_->setFillColor(phase.isFocus() ? Color::brandSage() : phase.isBreak() ? Color::brandCoral() : Color::textTertiary());
    if (ringLabel_->text() != info.label)
        ringLabel_->setText(info.label);
    ringCaption_->setText(ringCaption(phase));
}

void FocusCanvas::flushRefresh()
{
    refresher_->flush();
}

void FocusCanvas::refresh()
{
    const AppState& state = context_.state;
    const Phase& phase = state.pomodoroPhase();
    // Reads the ring from the same state as the texts below, so all of them describe one phase.
    refreshRing();
    title_->setText(phaseTitle(phase));
    subtitle_->setText(phaseSubtitle(phase));
    ButtonLabel label = ButtonLabel::withText(primaryButtonLabel(phase, state.pomodoroFocusMinutes()));
    // Idle shows the play symbol; during a focus block or break the button skips ahead and shows
    // forward.end.fill.
    label.symbol = phase.isIdle() ? "play.fill" : "forward.end.fill";
    primary_->setLabel(label);
    cancel_->setVisible(!phase.isIdle());
    // Slider positions come from the stored minutes; 25 minutes gives 25/60 ≈ 0.417 and the text
    // "25 min".
    focusRow_->showValue(focusPosition(state.pomodoroFocusMinutes()),
        QString::number(state.pomodoroFocusMinutes()) + " min");
    breakRow_->showValue(breakPosition(state.pomodoroBreakMinutes()),
        QString::number(state.pomodoroBreakMinutes()) + " min");
    chooser_->refresh();
}

QString FocusCanvas::ringLabel() const
{
    return ringLabel_->text();
}

QString FocusCanvas::ringCaptionText() const
{
    return ringCaption_->text();
}

QString FocusCanvas::titleText() const
{
    return title_->text();
}

QString FocusCanvas::subtitleText() const
{
    return subtitle_->text();
}

bool FocusCanvas::showsCancel() const
{
    // isHidden reports the widget's own hidden flag, so this answers correctly even while the
    // canvas is off screen, where isVisible would be false.
    return !cancel_->isHidden();
}

} // namespace tw
