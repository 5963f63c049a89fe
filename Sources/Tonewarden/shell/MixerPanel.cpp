/*
 * Builds the popover's mixer panel and keeps it in step with AppState. The constructor stacks
 * header, output section, app list, duck banner and footer, and connects the state's signals to
 * scheduleRefresh(), which folds any number of changes into one posted refresh() that runs each
 * section's refresher. App rows are reconciled by bundle ID through KeyedWidgets and fade in and
 * out through Appearance. A master gain change shows the percentage for a hold time, and the sleep
 * countdown ticks each second. While restsWhileHidden_ is set and the panel is hidden, refreshes,
 * timers and animations wait, and showEvent() catches up.
 */
#include "Tonewarden/shell/MixerPanel.h"

#include "Tonewarden/integrations/AppDirectory.h"
#include "Tonewarden/shell/AppRow.h"
#include "Tonewarden/shell/CompactTabsList.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/FocusOrder.h"
#include "Tonewarden/design/Appearance.h"
#include "Tonewarden/design/GhostButtonStyle.h"
#include "Tonewarden/design/Hairline.h"
#include "Tonewarden/shell/InterfaceFlags.h"
#include "Tonewarden/design/LevelSlider.h"
#include "Tonewarden/design/LivePulse.h"
#include "Tonewarden/design/ChoiceMenu.h"
#include "Tonewarden/design/MenuText.h"
#include "Tonewarden/shell/PullDownButton.h"
#include "Tonewarden/shell/RemainingTime.h"
#include "Tonewarden/design/SectionCaps.h"
#include "Tonewarden/shell/ShellEnvironment.h"
#include "Tonewarden/design/ShushIcon.h"
#include "Tonewarden/design/StatusTag.h"
#include "Tonewarden/design/StyledButton.h"
#include "Tonewarden/design/SubtleIconButtonStyle.h"
#include "Tonewarden/design/SymbolView.h"
#include "Tonewarden/design/TextLabel.h"
#include "Tonewarden/design/Wordmark.h"
#include "Tonewarden/state/AppState.h"

#include "Platform/Executor.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace tw {

namespace {
    struct SleepPreset {
        const char* title;
        std::int64_t minutes;
    };
    // Each preset becomes one item of the sleep menu, in this order, and its minutes go to
    // AppState::startSleepTimer().
    constexpr SleepPreset sleepPresets[] = {
        { "15 minutes", 15 },
        { "30 minutes", 30 },
        { "45 minutes", 45 },
        { "60 minutes", 60 },
        { "90 minutes", 90 },
    };

    // The sleep countdown: the label on a faint sage capsule, no other chrome.
    class CapsuleStyle final : public ButtonStyle {
    public:
        QSizeF bodySize(const ButtonLabel& label) const override
        {
            // The capsule is 14 wider and 4 taller than its content, e.g. a 40×12 label gives a
            // 54×16 capsule.
            return contentSize(label) + QSizeF(14, 4);
        }
        void paint(QPainter& painter, const QRectF& body, const ButtonLabel& label, qreal) const override
        {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath capsule;
            // A corner radius of half the height makes both ends fully round.
            capsule.addRoundedRect(body, body.height() / 2, body.height() / 2);
            painter.fillPath(capsule, Color::at(Color::brandSage(), 0.16));
            painter.restore();
            // The label is painted after restore(), on top of the fill.
            paintContent(painter, body, label);
        }
        QFont labelFont() const override { return Font::captionStrong(); }
        QColor labelColor() const override { return Color::brandSage(); }
    };

    ButtonLabel iconLabel(const QString& symbol, qreal size, const QColor& color,
        Font::Weight weight = Font::Weight::medium)
    {
        ButtonLabel label = ButtonLabel::withSymbol(symbol, size);
        label.color = color;
        // The label's font takes the same size as the symbol.
        label.font = Font::system(size, weight);
        return label;
    }

    QHBoxLayout* hbox(QWidget* parent, int spacing, QMargins margins = {})
    {
        auto* layout = new QHBoxLayout(parent);
        // Margins are empty by default, so nested rows add no padding unless they ask for it.
        layout->setContentsMargins(margins);
        layout->setSpacing(spacing);
        return layout;
    }

    // A block with a fixed opacity: the live count and the percentage keep their place while
    // hidden.
    void keepPlaceWhenHidden(QWidget* widget)
    {
        QSizePolicy policy = widget->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        widget->setSizePolicy(policy);
    }
}

// One application in the list: its row and, for a browser with tabs, the compact tab list.
class MixerPanelEntry final : public QWidget {
    ShellEnvironment& env_;
    QVBoxLayout* layout_;

public:
    MixerPanelEntry(ShellEnvironment& env, const AudioApp& app, bool ducked, QWidget* parent)
        : QWidget(parent)
        , env_(env)
        , layout_(new QVBoxLayout(this))
        , row(new AppRow(env, app, true, ducked, this))
    {
        layout_->setContentsMargins(0, 0, 0, 0);
        // A one-pixel gap separates the row from its tab list.
        layout_->setSpacing(1);
        layout_->addWidget(row);
        // A browser that already has tabs gets its list at construction.
        showTabs(app.bundleID);
    }

    // Whether a tab list came or went, and with it what takes the focus in the entry.
    bool update(const AudioApp& app, bool ducked)
    {
        row->update(app, true, ducked);
        // True only when the tab list was created or removed, not when its tabs merely changed.
        return showTabs(app.bundleID);
    }

    // How the entry comes and goes.
    Appearance* appearance() const { return findChild<Appearance*>(QString(), Qt::FindDirectChildrenOnly); }

    // A Qt child of the entry, set in the constructor and never null afterwards.
    AppRow* row;
    // Null while the application has no tabs in the state's tab map.
    CompactTabsList* tabs = nullptr;

private:
    bool showTabs(const std::string& bundleID)
    {
        const BrowserTabMap& all = env_.state.browserTabs();
        auto found = all.find(bundleID);
        // An application that is missing from the map and one with an empty tab list both count as
        // having no tabs.
        bool hasTabs = found != all.end() && !found->second.empty();
        // The first tabs create the list under the row, which changes what the entry can focus,
        // hence true.
        if (hasTabs && !tabs) {
            tabs = new CompactTabsList(env_.tabActivator, bundleID, found->second, this);
            layout_->addWidget(tabs);
            return true;
        }
        if (hasTabs) {
            // The existing list is kept and reconciled, so its expanded state survives.
            tabs->setTabs(found->second);
        } else if (tabs) {
            // Taking the list out of the layout and hiding it removes it from view at once;
            // deleteLater() defers the deletion until control returns to the event loop.
            layout_->removeWidget(tabs);
            tabs->hide();
            tabs->deleteLater();
            // Clearing the pointer means tabs that come back later get a new list.
            tabs = nullptr;
            return true;
        }
        // False here covers both an updated list and an entry that never had one.
        return false;
    }
};

MixerPanel::MixerPanel(ShellEnvironment& environment, QWidget* parent)
    : QWidget(parent)
    , env_(environment)
{
    setObjectName("mixerPanel");
    // The width is fixed, so only the height follows the content.
    setFixedWidth(panelWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, int(Spacing::s), 0, int(Spacing::s));
    layout->setSpacing(0);
    // SetFixedSize sizes the panel to its sections' hints, so a row joining or leaving changes the
    // panel's height.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    layout->addWidget(makeHeader());
    layout->addWidget(makeOutputSection());
    // The hairline sits inside a wrapper whose margins give it space above and below.
    auto* separator = new QWidget(this);
    auto* separatorLayout = new QVBoxLayout(separator);
    separatorLayout->setContentsMargins(0, int(Spacing::s), 0, int(Spacing::s));
    separatorLayout->addWidget(new Hairline(separator));
    layout->addWidget(separator);
    layout->addWidget(makeAppSection());
    layout->addWidget(makeDuckBanner());
    layout->addWidget(makeFooter());
    // The layout fixes the panel to its sections' size; none asks for more than the panel's
    // width, so a long device or profile name is cut to fit instead of widening the popover.
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget* section = layout->itemAt(i)->widget())
            section->setMaximumWidth(panelWidth);

    AppState& state = env_.state;
    // These signals only mark a refresh as pending, so several changes in one turn of the event
    // loop lead to a single refresh.
    for (auto signal : { &AppState::appsChanged, &AppState::liveBundleIDsChanged, &AppState::duckedBundleIDsChanged,
             &AppState::isDuckingChanged, &AppState::isWhisperModeChanged, &AppState::outputDeviceUIDChanged,
             &AppState::outputDevicesChanged, &AppState::browserTabsChanged, &AppState::profilesChanged,
             &AppState::activeProfileIDChanged, &AppState::sleepTimerEndsAtChanged })
        connect(&state, signal, this, &MixerPanel::scheduleRefresh);
    // The master gain has its own handler because it also shows and holds the percentage.
    connect(&state, &AppState::masterGainChanged, this, &MixerPanel::masterGainChanged);
    // Turning the banner flag on or off re-evaluates the banner.
    connect(&env_.flags, &InterfaceFlags::showDuckBannerChanged, this, &MixerPanel::scheduleRefresh);

    // Seeding the shown gain means a later signal carrying this same gain is not treated as a
    // change.
    shownMasterGain_ = state.masterGain();
    // The first refresh runs at once, so the panel has its content and size before it is first
    // shown.
    refresh();
}

MixerPanel::~MixerPanel()
{
    // Both scheduled tasks are cancelled here; their callbacks also check a QPointer before
    // touching the panel.
    env_.scheduler.cancel(hidePercentTask_);
    env_.scheduler.cancel(countdownTicker_);
}

// --- Construction

QWidget* MixerPanel::makeHeader()
{
    auto* header = new QWidget(this);
    auto* layout = hbox(header, 10, QMargins(int(Spacing::l), 0, int(Spacing::l), int(Spacing::s)));
    layout->addWidget(new Wordmark(16, Color::textPrimary(), header), 0, Qt::AlignVCenter);
    // The tag appears only under simulated audio, to the right of the wordmark.
    if (env_.simulatedAudio)
        layout->addWidget(new StatusTag("Simulated audio", Color::textTertiary(), false, false, header), 0, Qt::AlignVCenter);
    layout->addStretch(1);

    // The whisper button starts with an empty label; refreshHeader() gives it its glyph, colour
    // and tooltip.
    whisperButton_ = new StyledButton(std::make_unique<SubtleIconButtonStyle>(), ButtonLabel(), header);
    connect(whisperButton_, &StyledButton::clicked, this, [this] { env_.state.toggleWhisperMode(); });
    layout->addWidget(whisperButton_);

    windowButton_ = new StyledButton(std::make_unique<SubtleIconButtonStyle>(),
        iconLabel("arrow.up.right.square", 12, Color::textSecondary()), header);
    windowButton_->setToolTip("Open tonewarden window");
    // The accessible name repeats the tooltip, so screen readers and hover say the same thing.
    windowButton_->setAccessibleName(windowButton_->toolTip());
    connect(windowButton_, &StyledButton::clicked, this, &MixerPanel::openMainWindow);
    layout->addWidget(windowButton_);
    return header;
}

QWidget* MixerPanel::makeOutputSection()
{
    outputSection_ = new QWidget(this);
    // Hover is enabled and the section is filtered so that its Enter and Leave events reach
    // eventFilter(), which shows the percentage while the pointer is over the section.
    outputSection_->setAttribute(Qt::WA_Hover);
    outputSection_->installEventFilter(this);
    auto* layout = new QVBoxLayout(outputSection_);
    layout->setContentsMargins(int(Spacing::l), 0, int(Spacing::l), 0);
    layout->setSpacing(6);

    auto* percentRow = new QWidget(outputSection_);
    // The row is 14 high, the same as the app section's header.
    percentRow->setFixedHeight(14);
    auto* percentLayout = hbox(percentRow, 6);
    percentLayout->addWidget(new SectionCaps("Output", percentRow));
    percentLayout->addStretch(1);
    percent_ = new TextLabel(QString(), Font::metric(), Color::textSecondary(), percentRow);
    keepPlaceWhenHidden(percent_);
    percentAppearance_ = new Appearance(percent_, false);
    percentLayout->addWidget(percent_);
    layout->addWidget(percentRow);

    auto* deviceRow = new QWidget(outputSection_);
    auto* deviceLayout = hbox(deviceRow, 10);
    deviceIcon_ = new SymbolView("speaker.wave.2", 12, Color::brandSage(), deviceRow);
    deviceIcon_->setFixedWidth(16);
    deviceLayout->addWidget(deviceIcon_);
    ButtonLabel deviceLabel;
    deviceLabel.font = Font::bodyEmphasis();
    deviceLabel.color = Color::textPrimary();
    // The lambda fills the menu from the state each time it runs, so the device list is never
    // built at construction.
    deviceMenu_ = new PullDownButton(deviceLabel, [this](ChoiceMenu& menu) { populateDevices(menu); }, deviceRow);
    deviceMenu_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    deviceMenu_->setTrailingSymbol("chevron.up.chevron.down", 8, Color::textTertiary(), 5);
    // A stretch of 1 gives the device name the row's free width, ending in the trailing chevrons.
    deviceLayout->addWidget(deviceMenu_, 1);
    layout->addWidget(deviceRow);

    masterSlider_ = new LevelSlider(outputSection_);
    // The slider works in the same 0 to 1 fraction as the master gain, so 0.5 is half volume.
    masterSlider_->setRange(0, 1);
    masterSlider_->setAccessibleName("Output volume");
    // Only user edits write the gain; refreshOutput() moves the slider through showModelValue().
    connect(masterSlider_, &LevelSlider::valueEdited, this,
        [this](double value) { env_.state.setMasterGain(static_cast<float>(value)); });
    layout->addWidget(masterSlider_);
    return outputSection_;
}

QWidget* MixerPanel::makeAppSection()
{
    auto* section = new QWidget(this);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, int(Spacing::xs));
    layout->setSpacing(6);

    auto* header = new QWidget(section);
    header->setFixedHeight(14);
    auto* headerLayout = hbox(header, 6, QMargins(int(Spacing::l), 0, int(Spacing::l), 0));
    headerLayout->addWidget(new SectionCaps("Now playing", header));
    headerLayout->addStretch(1);
    auto* liveBox = new QWidget(header);
    keepPlaceWhenHidden(liveBox);
    auto* liveLayout = hbox(liveBox, 0);
    // The pulse's widget is larger than its box by its halo margin; the gap makes up for it.
    livePulse_ = new LivePulse(5, Color::brandCoral(), liveBox);
    liveLayout->addWidget(livePulse_, 0, Qt::AlignVCenter);
    // If the halo margin is 3, one pixel of spacing is added; a margin of 4 or more adds none.
    liveLayout->addSpacing(std::max(0, 4 - LivePulse::margin(5)));
    liveCount_ = new TextLabel(QString(), Font::metric(), Color::brandCoral(), liveBox);
    liveLayout->addWidget(liveCount_, 0, Qt::AlignVCenter);
    headerLayout->addWidget(liveBox);
    // The appearance fades the whole box, pulse and count together.
    liveCountAppearance_ = new Appearance(liveBox, false);
    layout->addWidget(header);

    // The placeholder and the list are never shown together; refreshList() picks one by whether
    // any application is live.
    placeholder_ = new QWidget(section);
    auto* placeholderLayout = new QVBoxLayout(placeholder_);
    placeholderLayout->setContentsMargins(0, 22, 0, 22);
    placeholderLayout->setSpacing(8);
    placeholderLayout->addWidget(new SymbolView("waveform", 22, Color::textTertiary(), placeholder_), 0, Qt::AlignHCenter);
    placeholderLayout->addWidget(new TextLabel("Quiet right now.", Font::bodyEmphasis(), Color::textPrimary(), placeholder_),
        0, Qt::AlignHCenter);
    placeholderLayout->addWidget(
        new TextLabel("Apps appear here when they make sound.", Font::caption1(), Color::textSecondary(), placeholder_), 0,
        Qt::AlignHCenter);
    ButtonLabel open = ButtonLabel::withText("Open tonewarden");
    open.symbol = "arrow.up.right.square";
    open.font = Font::captionStrong();
    placeholderButton_ = new StyledButton(std::make_unique<GhostButtonStyle>(), open, placeholder_);
    connect(placeholderButton_, &StyledButton::clicked, this, &MixerPanel::openMainWindow);
    placeholderLayout->addSpacing(4);
    placeholderLayout->addWidget(placeholderButton_, 0, Qt::AlignHCenter);
    layout->addWidget(placeholder_);

    list_ = new QWidget(section);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(1);
    layout->addWidget(list_);
    // The focus order is built over list_, so it must come after list_ exists.
    entriesFocus_ = std::make_unique<FocusOrder>(*list_);
    return section;
}

QWidget* MixerPanel::makeDuckBanner()
{
    banner_ = new QWidget(this);
    // Automatic fill makes the palette's Window colour paint the banner's background.
    banner_->setAutoFillBackground(true);
    QPalette palette = banner_->palette();
    // Sage at 8 % over the canvas, painted opaque so it reads the same on any window.
    QColor sage = Color::brandSage();
    QColor canvas = Color::canvasBG();
    // Each channel is 92 % canvas and 8 % sage, rounded: a canvas of 255 and sage of 100 give
    // 234.6 + 8 + 0.5 = 243.1, so 243.
    auto mix = [](int a, int b) { return int(a * 0.92 + b * 0.08 + 0.5); };
    palette.setColor(QPalette::Window,
        QColor(mix(canvas.red(), sage.red()), mix(canvas.green(), sage.green()), mix(canvas.blue(), sage.blue())));
    banner_->setPalette(palette);
    auto* layout = hbox(banner_, 8, QMargins(int(Spacing::l), int(Spacing::s), int(Spacing::l), int(Spacing::s)));
    layout->addWidget(new SymbolView("waveform.badge.minus", 11, Color::brandSage(), banner_));
    bannerText_ = new TextLabel(QString(), Font::caption1(), Color::textSecondary(), banner_);
    layout->addWidget(bannerText_, 1);
    // It moves in from its top edge by its own height while fading in.
    bannerAppearance_ = new Appearance(banner_, false, banner_->sizeHint().height());
    return banner_;
}

QWidget* MixerPanel::makeFooter()
{
    auto* footer = new QWidget(this);
    auto* layout = hbox(footer, 6, QMargins(int(Spacing::l), int(Spacing::xs), int(Spacing::l), 0));

    ButtonLabel profileLabel = ButtonLabel::withSymbol("rectangle.stack", 11);
    profileLabel.font = Font::captionStrong();
    profileLabel.color = Color::textSecondary();
    profileMenu_ = new PullDownButton(profileLabel, [this](ChoiceMenu& menu) { populateProfiles(menu); }, footer);
    profileMenu_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    profileMenu_->setTrailingSymbol("chevron.up.chevron.down", 8, Color::textTertiary(), 4);
    layout->addWidget(profileMenu_, 0, Qt::AlignVCenter);
    layout->addStretch(1);

    sleepMenu_ = new PullDownButton(iconLabel("moon.zzz", 11, Color::textSecondary()),
        [this](ChoiceMenu& menu) { populateSleep(menu); }, footer);
    // The sleep menu is a fixed 22×22 icon button.
    sleepMenu_->setFixedSize(22, 22);
    sleepMenu_->setToolTip("Sleep timer");
    sleepMenu_->setAccessibleName(sleepMenu_->toolTip());
    layout->addWidget(sleepMenu_, 0, Qt::AlignVCenter);

    // The countdown starts with an empty label; tickCountdown() fills it in while a timer runs.
    sleepCountdown_ = new StyledButton(std::make_unique<CapsuleStyle>(), ButtonLabel(), footer);
    sleepCountdown_->setToolTip("Sleep timer — tap to cancel");
    // The time left is its value: a name that changed every second would be read out anew.
    sleepCountdown_->setAccessibleName("Sleep timer");
    // A click cancels the timer; the resulting state change swaps the countdown back for the menu
    // in refreshFooter().
    connect(sleepCountdown_, &StyledButton::clicked, this, [this] { env_.state.cancelSleepTimer(); });
    layout->addWidget(sleepCountdown_, 0, Qt::AlignVCenter);

    quitButton_ = new StyledButton(std::make_unique<SubtleIconButtonStyle>(), iconLabel("power", 10, Color::textSecondary()),
        footer);
    quitButton_->setToolTip("Quit tonewarden");
    quitButton_->setAccessibleName(quitButton_->toolTip());
    connect(quitButton_, &StyledButton::clicked, this, [this] {
        // Without a quit handler in the environment the button does nothing.
        if (env_.quit)
            env_.quit();
    });
    layout->addWidget(quitButton_, 0, Qt::AlignVCenter);
    return footer;
}

// --- Derived values

std::vector<AudioApp> MixerPanel::liveApps(const AppState& state)
{
    // The order follows state.apps(); the live set only filters. With apps A, B, C and live {C,
    // A}, the result is A, C.
    std::vector<AudioApp> out;
    for (const auto& app : state.apps()) {
        if (state.liveBundleIDs().count(app.bundleID))
            out.push_back(app);
    }
    return out;
}

QString MixerPanel::currentDeviceName(const AppState& state)
{
    const auto& devices = state.outputDevices();
    // A chosen UID that is no longer among the devices falls through to the default device, and
    // with no default device to "System Output".
    if (const auto& uid = state.outputDeviceUID()) {
        for (const auto& device : devices) {
            if (device.uid == *uid)
                return QString::fromStdString(device.name);
        }
    }
    for (const auto& device : devices) {
        if (device.isDefault)
            return QString::fromStdString(device.name);
    }
    return "System Output";
}

QString MixerPanel::deviceIcon(const QString& deviceName)
{
    // Matching ignores case and the first match wins, so "HDMI Display" gets "display", because
    // that test comes before the HDMI test.
    QString name = deviceName.toLower();
    if (name.contains("airpod") || name.contains("beats"))
        return "airpods";
    if (name.contains("headphone") || name.contains("headset"))
        return "headphones";
    if (name.contains("display"))
        return "display";
    if (name.contains("hdmi") || name.contains("tv"))
        return "tv";
    return "speaker.wave.2";
}

QString MixerPanel::activeProfileName(const AppState& state)
{
    const auto& profiles = state.profiles();
    // An active ID without a matching profile falls back to the first profile, and an empty
    // profile list to "Default".
    if (const auto& active = state.activeProfileID()) {
        for (const auto& profile : profiles) {
            if (profile.id == *active)
                return QString::fromStdString(profile.name);
        }
    }
    if (!profiles.empty())
        return QString::fromStdString(profiles.front().name);
    return "Default";
}

// --- Refresh

void MixerPanel::scheduleRefresh()
{
    // A refresh already pending absorbs this change.
    if (refreshPending_)
        return;
    refreshPending_ = true;
    // The flag stays set, so refreshNow() in showEvent() runs the refresh.
    if (isResting())
        return; // showEvent() catches up
    // The QPointer skips a panel deleted before the post runs, and the flag check skips a refresh
    // that refreshNow() already did.
    env_.main.post([panel = QPointer<MixerPanel>(this)] {
        if (panel && panel->refreshPending_)
            panel->refresh();
    });
}

bool MixerPanel::isResting() const
{
    return restsWhileHidden_ && !isVisible();
}

Motion MixerPanel::onScreen(const Motion& motion) const
{
    // A resting panel jumps straight to its end state instead of animating off screen.
    return isResting() ? Motion::none() : motion;
}

void MixerPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only a panel that rests while hidden has skipped work to catch up on.
    if (restsWhileHidden_) {
        env_.scheduler.cancel(hidePercentTask_);
        hidePercentTask_ = 0;
        outputRecentlyChanged_ = false;
        // With a hold time H and the last gain change t ago, the percentage is held for H − t
        // more; when t ≥ H it stays hidden.
        if (masterChangedAt_) {
            Duration left = *masterChangedAt_ + percentHoldTime - env_.scheduler.now();
            if (left > Duration::zero())
                holdPercent(left);
        }
        refreshPercent(Motion::none());
        // tickCountdown() returns early when no timer runs, so this only restarts the ticks of a
        // running one.
        if (!countdownTicker_)
            tickCountdown();
    }
    // Changes deferred while hidden are applied now, before the panel is drawn.
    refreshNow();
}

// A closed popover: what was moving is shown where it was going, and no timer of the panel's
// own runs until it is shown again.
void MixerPanel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A panel that does not rest keeps its timers and animations running while hidden.
    if (!restsWhileHidden_)
        return;
    env_.scheduler.cancel(hidePercentTask_);
    hidePercentTask_ = 0;
    env_.scheduler.cancel(countdownTicker_);
    countdownTicker_ = 0;
    // Hover is cleared here, so a reopened popover does not show the percentage from a stale
    // hover.
    outputHovering_ = false;
    // Finishing each transition puts every fading or moving widget at its end state.
    for (Transition* transition : findChildren<Transition*>())
        transition->finish();
}

void MixerPanel::refreshNow()
{
    if (refreshPending_)
        refresh();
}

void MixerPanel::refresh()
{
    // The flag is cleared first, so a change arriving during the refresh schedules another one.
    refreshPending_ = false;
    refreshHeader();
    refreshOutput();
    refreshList();
    refreshBanner();
    refreshFooter();
    QSize hint = sizeHint();
    // contentSizeChanged is emitted only when the size hint actually differs from the last one.
    if (hint != lastSizeHint_) {
        lastSizeHint_ = hint;
        emit contentSizeChanged();
    }
}

void MixerPanel::refreshHeader()
{
    bool whisper = env_.state.isWhisperMode();
    ButtonLabel label;
    QColor color = whisper ? Color::brandSage() : Color::textSecondary();
    label.color = color;
    label.glyph.size = QSizeF(14, 14);
    // The glyph is painted as the shush icon, tinted with the label colour: sage while whisper
    // mode is on.
    label.glyph.paint = [](QPainter& painter, const QRectF& frame, const QColor& tint) {
        ShushIcon::paint(painter, frame, tint, ShushIcon::templateImage());
    };
    whisperButton_->setLabel(label);
    whisperButton_->setToolTip(whisper ? "Whisper Mode on — tap to restore" : "Whisper Mode (one-tap shush)");
    whisperButton_->setAccessibleName(whisperButton_->toolTip());
}

void MixerPanel::refreshOutput()
{
    const AppState& state = env_.state;
    QString name = currentDeviceName(state);
    ButtonLabel label = deviceMenu_->label();
    label.text = name;
    deviceMenu_->setLabel(label);
    deviceIcon_->setName(deviceIcon(name));
    masterSlider_->showModelValue(double(state.masterGain()));
    // The slider shows as live while any application is live.
    masterSlider_->setLive(!state.liveBundleIDs().empty());
    refreshPercent(onScreen(Motion::easeOut(0.15)));
}

void MixerPanel::refreshPercent(const Motion& motion)
{
    percent_->setFullText(AppRow::percent(env_.state.masterGain()));
    // The percentage shows while the pointer is over the section or for the hold after a gain
    // change; it is sage after a change and secondary on hover alone.
    bool shown = outputHovering_ || outputRecentlyChanged_;
    // A percentage on its way out keeps its colour while it fades.
    if (shown)
        percent_->setColor(outputRecentlyChanged_ ? Color::brandSage() : Color::textSecondary());
    percentAppearance_->setShown(shown, motion);
}

void MixerPanel::masterGainChanged()
{
    float gain = env_.state.masterGain();
    // The first signal, or a gain that differs from the shown one, counts as a change; an equal
    // gain returns without showing anything.
    bool changed = !shownMasterGain_ || *shownMasterGain_ != gain;
    shownMasterGain_ = gain;
    if (!changed)
        return;
    // The time of the change lets showEvent() work out how much of the hold is left.
    masterChangedAt_ = env_.scheduler.now();
    scheduleRefresh();
    // A resting panel takes up the change when it is shown (showEvent).
    if (isResting())
        return;
    holdPercent(percentHoldTime);
    refreshPercent(Motion::easeOut(0.1));
}

void MixerPanel::holdPercent(Duration hold)
{
    // Cancelling the old task means each change restarts the full hold, so the percentage hides
    // one hold after the last change.
    env_.scheduler.cancel(hidePercentTask_);
    outputRecentlyChanged_ = true;
    hidePercentTask_ = env_.scheduler.after(hold, [panel = QPointer<MixerPanel>(this)] {
        if (!panel)
            return;
        // The task clears its own handle, so later cancels do not target a finished task.
        panel->hidePercentTask_ = 0;
        panel->outputRecentlyChanged_ = false;
        panel->refreshPercent(Motion::easeOut(0.25));
    });
}

void MixerPanel::setOutputHovering(bool hovering)
{
    outputHovering_ = hovering;
    refreshPercent(Motion::easeOut(0.15));
}

void MixerPanel::refreshList()
{
    const AppState& state = env_.state;
    std::vector<AudioApp> live = liveApps(state);
    bool empty = live.empty();
    liveCountAppearance_->setShown(!empty, onScreen(Motion::easeOut(0.15)));
    // Three live applications read "3 live".
    liveCount_->setFullText(QString::number(qulonglong(live.size())) + " live");
    placeholder_->setVisible(empty);
    list_->setVisible(!empty);

    std::vector<std::string> ids;
    for (const auto& app : live)
        ids.push_back(app.bundleID);
    // The index is a position in live, the same order as ids.
    auto ducked = [&](std::size_t i) { return state.duckedBundleIDs().count(live[i].bundleID) > 0; };
    // Rows fade in as they join and out as they leave; the first list appears as it is.
    Motion rowMotion = listShown_ ? onScreen(Motion::easeOut(0.2)) : Motion::none();
    // Every later call animates its rows.
    listShown_ = true;
    std::vector<MixerPanelEntry*> leaving;
    const std::vector<MixerPanelEntry*> shown = entries_.reconcile(
        ids, *listLayout_,
        [&](std::size_t i) {
            auto* entry = new MixerPanelEntry(env_, live[i], ducked(i), list_);
            (new Appearance(entry, false))->setShown(true, rowMotion);
            return entry;
        },
        [&](MixerPanelEntry* entry, std::size_t i) {
            // The focus order is told only when a tab list came or went inside the entry.
            if (entry->update(live[i], ducked(i)))
                entriesFocus_->changed();
        },
        [&leaving](MixerPanelEntry* gone) { leaving.push_back(gone); },
        // An application that is live again before its row has faded out keeps that row,
        // which fades back in from where it is.
        [rowMotion](MixerPanelEntry* back) {
            // A revived row takes the mouse again.
            back->setAttribute(Qt::WA_TransparentForMouseEvents, false);
            Appearance* appearance = back->appearance();
            // Clearing the pending removal keeps the fade-out's callback from deleting a row that
            // is coming back.
            appearance->setOnGone({});
            appearance->setShown(true, rowMotion);
        });
    // The keyboard in a row that goes moves on before the row starts to fade.
    entriesFocus_->follow({ shown.begin(), shown.end() });
    for (MixerPanelEntry* gone : leaving) {
        // Taking the entry out of the layout lets KeyedWidgets forget it at the next reconcile,
        // and the scheduled refresh recomputes the panel's size without it.
        auto remove = [this, gone] {
            listLayout_->removeWidget(gone);
            gone->deleteLater();
            scheduleRefresh();
        };
        // A row on its way out ignores the mouse while it fades.
        gone->setAttribute(Qt::WA_TransparentForMouseEvents);
        Appearance* appearance = gone->appearance();
        // An entry without an appearance is removed at once.
        if (!appearance) {
            remove();
            continue;
        }
        appearance->setOnGone(remove);
        appearance->setShown(false, rowMotion);
    }
}

void MixerPanel::refreshBanner()
{
    const AppState& state = env_.state;
    // The banner shows only during ducking and while the flag is on.
    bool shown = state.isDucking() && env_.flags.showDuckBanner();
    // Turning the banner off in the preferences removes it at once.
    bannerAppearance_->setShown(shown, env_.flags.showDuckBanner() ? onScreen(Motion::spring(0.35)) : Motion::none());
    // The text depends on whether any application is ducked; with none, it says the call's own
    // audio cannot be ducked.
    bannerText_->setFullText(state.duckedBundleIDs().empty() ? "On a call — the call's own audio can't be ducked."
                                                             : "Music ducked while you're on a call.");
}

void MixerPanel::refreshFooter()
{
    const AppState& state = env_.state;
    ButtonLabel label = profileMenu_->label();
    label.text = activeProfileName(state);
    profileMenu_->setLabel(label);

    bool running = state.sleepTimerEndsAt().has_value();
    // Exactly one of the sleep menu and the countdown is visible at a time.
    sleepMenu_->setVisible(!running);
    sleepCountdown_->setVisible(running);
    if (running) {
        tickCountdown();
    } else {
        env_.scheduler.cancel(countdownTicker_);
        countdownTicker_ = 0;
    }
}

void MixerPanel::tickCountdown()
{
    const auto& endsAt = env_.state.sleepTimerEndsAt();
    // Cancelling first keeps at most one tick pending, however often this runs.
    env_.scheduler.cancel(countdownTicker_);
    countdownTicker_ = 0;
    if (!endsAt)
        return;
    // The remaining time is measured from the state's clock.
    ButtonLabel label = ButtonLabel::withText(RemainingTime::format(*endsAt, env_.state.now()));
    label.symbol = "moon.fill";
    label.symbolSize = 9;
    label.color = Color::brandSage();
    label.font = Font::captionStrong();
    sleepCountdown_->setLabel(label);
    sleepCountdown_->setValueText(label.text);
    if (isResting())
        return; // showEvent() starts the ticks again
    // Each tick schedules the next one a second later, until the timer ends or a resting panel is
    // hidden.
    countdownTicker_ = env_.scheduler.after(std::chrono::seconds(1), [panel = QPointer<MixerPanel>(this)] {
        if (panel) {
            panel->countdownTicker_ = 0;
            panel->tickCountdown();
        }
    });
}

void MixerPanel::openMainWindow()
{
    if (env_.openWindow)
        env_.openWindow("main");
}

// --- Menus

void MixerPanel::populateDevices(ChoiceMenu& menu)
{
    const AppState& state = env_.state;
    for (const auto& device : state.outputDevices()) {
        // With an explicit UID, only the matching device is checked; without one, the default
        // device is.
        bool chosen = state.outputDeviceUID() ? *state.outputDeviceUID() == device.uid : device.isDefault;
        QAction* item = menu.addChoice(MenuText::escaped(device.name), chosen);
        // The UID is copied, so the lambda does not refer to the state's device list.
        std::string uid = device.uid;
        connect(item, &QAction::triggered, this, [this, uid] { env_.state.setOutputDeviceUID(uid); });
    }
}

void MixerPanel::populateProfiles(ChoiceMenu& menu)
{
    const AppState& state = env_.state;
    for (const auto& profile : state.profiles()) {
        QAction* item = menu.addChoice(MenuText::escaped(profile.name), state.activeProfileID() == profile.id);
        Uuid id = profile.id;
        connect(item, &QAction::triggered, this, [this, id] { env_.state.applyProfile(id); });
    }
    menu.addSeparator();
    QAction* save = menu.addAction("Save current as new profile…");
    connect(save, &QAction::triggered, this, [this] {
        // With 2 profiles, the new one is named "Untitled 3".
        env_.state.addProfile("Untitled " + std::to_string(env_.state.profiles().size() + 1));
    });
    QAction* open = menu.addAction("Open tonewarden window…");
    connect(open, &QAction::triggered, this, &MixerPanel::openMainWindow);
}

void MixerPanel::populateSleep(ChoiceMenu& menu)
{
    for (const auto& preset : sleepPresets) {
        QAction* item = menu.addAction(preset.title);
        std::int64_t minutes = preset.minutes;
        connect(item, &QAction::triggered, this, [this, minutes] { env_.state.startSleepTimer(minutes); });
    }
}

// Each rebuild refills its menu through the populate function passed at construction.
ChoiceMenu* MixerPanel::rebuildDeviceMenu() { return deviceMenu_->rebuildMenu(); }
ChoiceMenu* MixerPanel::rebuildProfileMenu() { return profileMenu_->rebuildMenu(); }
ChoiceMenu* MixerPanel::rebuildSleepMenu() { return sleepMenu_->rebuildMenu(); }

// --- What is shown

AppRow* MixerPanel::row(const std::string& bundleID) const
{
    // A bundle ID with no entry, including one whose row is still fading out, gives null.
    MixerPanelEntry* entry = entries_.find(bundleID);
    return entry ? entry->row : nullptr;
}

CompactTabsList* MixerPanel::tabs(const std::string& bundleID) const
{
    MixerPanelEntry* entry = entries_.find(bundleID);
    return entry ? entry->tabs : nullptr;
}

std::vector<std::string> MixerPanel::rowOrder() const
{
    std::vector<std::string> out;
    // The order is taken from the layout, so rows still fading out are included.
    for (MixerPanelEntry* entry : KeyedWidgets<MixerPanelEntry>::inOrder(*listLayout_))
        out.push_back(entry->row->app().bundleID);
    return out;
}

// isHidden() reflects the widget's own flag, so these answers hold even while the panel is closed.
bool MixerPanel::showsPlaceholder() const { return !placeholder_->isHidden(); }
bool MixerPanel::liveCountShown() const { return liveCountAppearance_->isShown(); }
QString MixerPanel::liveCountText() const { return liveCount_->fullText(); }
bool MixerPanel::duckBannerShown() const { return !banner_->isHidden(); }
// Empty while the banner is hidden, whatever text it last held.
QString MixerPanel::duckBannerText() const { return duckBannerShown() ? bannerText_->fullText() : QString(); }
bool MixerPanel::percentShown() const { return percentAppearance_->isShown(); }
QString MixerPanel::percentText() const { return percent_->fullText(); }
QColor MixerPanel::percentColor() const { return percent_->palette().color(QPalette::WindowText); }
QString MixerPanel::deviceNameText() const { return deviceMenu_->label().text; }
QString MixerPanel::deviceIconName() const { return deviceIcon_->name(); }
QString MixerPanel::profileLabelText() const { return profileMenu_->label().text; }
bool MixerPanel::sleepCountdownShown() const { return !sleepCountdown_->isHidden(); }
QString MixerPanel::sleepCountdownText() const { return sleepCountdownShown() ? sleepCountdown_->label().text : QString(); }

// --- Events

void MixerPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The canvas is filled opaque, beneath all sections.
    painter.fillRect(rect(), Color::canvasBG());
}

bool MixerPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Only Enter and Leave on the output section are acted on.
    if (watched == outputSection_) {
        if (event->type() == QEvent::Enter)
            setOutputHovering(true);
        else if (event->type() == QEvent::Leave)
            setOutputHovering(false);
    }
    // The event is passed on, never consumed, so the section still handles it.
    return QWidget::eventFilter(watched, event);
}

} // namespace tw
