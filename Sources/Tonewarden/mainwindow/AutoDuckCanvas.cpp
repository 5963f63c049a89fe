/*
 * Builds the Auto-Duck settings page: three slider rows and two application lists in cards down a
 * scrolling column, with each edit written straight into the state's duck rule through
 * mutateDuckRule. Rule changes come back through duckRuleChanged into a CoalescedRefresh, which
 * later calls refresh to redraw the sliders and lists from the rule. The slider mappings are
 * linear: fade spans 50 to 1000 ms, the restore delay 0 to 5000 ms, and the target slider position
 * is the gain itself. Adding an app opens at most one picker per list, kept in a QPointer that
 * empties when the picker is deleted on close.
 */
#include "Tonewarden/mainwindow/AutoDuckCanvas.h"

#include "Tonewarden/design/PercentText.h"
#include "Tonewarden/mainwindow/AppPicker.h"
#include "Tonewarden/mainwindow/CanvasText.h"
#include "Tonewarden/mainwindow/CoalescedRefresh.h"
#include "Tonewarden/mainwindow/DuckAppList.h"
#include "Tonewarden/mainwindow/MainWindowContext.h"
#include "Tonewarden/mainwindow/SettingsCanvasHeader.h"
#include "Tonewarden/mainwindow/TitledSliderRow.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/Hairline.h"
#include "Tonewarden/design/Surface.h"
#include "Tonewarden/state/AppState.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace tw {

namespace {

// A slider position times a span, truncated toward zero; positions come from the slider and
// stay within 0...1, anything else is treated as its nearest end.
std::int64_t scaled(double position, double span)
{
    // A NaN position counts as 0, and the clamp keeps infinities and huge values small enough that
    // the product still fits the 64-bit cast.
    if (std::isnan(position))
        position = 0;
    position = std::clamp(position, -1e6, 1e6);
    // Truncation, not rounding: position 0.4999 with span 950 gives 474.905, stored as 474.
    return static_cast<std::int64_t>(std::trunc(position * span));
}

Surface* card(QWidget* content, QWidget* parent)
{
    auto* surface = new Surface(Surface::Variant::plain, Spacing::l, Corner::card, parent);
    surface->setContent(content);
    return surface;
}

} // namespace

AutoDuckCanvas::AutoDuckCanvas(MainWindowContext& context, QWidget* parent)
    : QWidget(parent), context_(context), refresher_(new CoalescedRefresh([this] { refresh(); }, this))
{
    QVBoxLayout* column = CanvasText::scrollingColumn(this, Spacing::xl,
        QMargins(int(Spacing::xl), int(Spacing::xl), int(Spacing::xl), int(Spacing::xxl)));
    // The column's own widget is the scrolled content; the header and every card are parented to
    // it.
    QWidget* content = column->parentWidget();

    column->addWidget(new SettingsCanvasHeader("Auto-Duck", "Let the music get out of the way",
        "When a meeting app activates the microphone, tonewarden fades music apps to a low level and restores "
        "them when the call ends.",
        content));

    auto* settings = new QWidget;
    auto* rows = new QVBoxLayout(settings);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(int(Spacing::l));
    target_ = new TitledSliderRow("Duck music to", {}, settings);
    fade_ = new TitledSliderRow("Fade duration", {}, settings);
    restore_ = new TitledSliderRow("Restore delay",
        QString::fromUtf8("Wait this long after a call ends before restoring volume \u2014 prevents flicker if you "
                          "immediately rejoin."),
        settings);
    rows->addWidget(target_);
    rows->addWidget(new Hairline(settings));
    rows->addWidget(fade_);
    rows->addWidget(new Hairline(settings));
    rows->addWidget(restore_);
    column->addWidget(card(settings, content));
    // Each row's edited signal carries the slider position, which the setters below turn into rule
    // values.
    connect(target_, &TitledSliderRow::edited, this, &AutoDuckCanvas::setTargetPosition);
    connect(fade_, &TitledSliderRow::edited, this, &AutoDuckCanvas::setFadePosition);
    connect(restore_, &TitledSliderRow::edited, this, &AutoDuckCanvas::setRestorePosition);

    triggers_ = new DuckAppList(context_.directory,
        { "Triggered by these apps", "When any of these activate the mic, music ducks.", "Add trigger app" },
        DuckRule::defaultMeetingApps());
    ducked_ = new DuckAppList(context_.directory,
        { "Music apps that get ducked",
            "These are the apps tonewarden fades down. Anything not on this list keeps playing at normal volume.",
            "Add music app" },
        DuckRule::defaultMusicApps());
    column->addWidget(card(triggers_, content));
    column->addWidget(card(ducked_, content));
    column->addStretch(1);
    connect(triggers_, &DuckAppList::toggled, this,
        [this](const std::string& id, bool on) { toggle(List::trigger, id, on); });
    connect(ducked_, &DuckAppList::toggled, this, [this](const std::string& id, bool on) { toggle(List::ducked, id, on); });
    connect(triggers_, &DuckAppList::addRequested, this, [this] { openPicker(List::trigger); });
    connect(ducked_, &DuckAppList::addRequested, this, [this] { openPicker(List::ducked); });
    content->setAutoFillBackground(false);

    // The canvas's own edits also come back this way, so the sliders and lists are only redrawn
    // from the saved rule, never from the control that changed.
    connect(&context_.state, &AppState::duckRuleChanged, refresher_, &CoalescedRefresh::request);
    // First fill happens directly, without waiting for a rule change.
    refresh();
}

AutoDuckCanvas::~AutoDuckCanvas()
{
    // Open pickers are dismissed first so each one still closes through its own path before it
    // goes down with the canvas, its parent.
    for (AppPicker* picker : { triggerPicker_.data(), duckedPicker_.data() })
        if (picker)
            picker->dismiss();
}

QString AutoDuckCanvas::targetDisplay(float targetGain)
{
    return PercentText::of(targetGain);
}

QString AutoDuckCanvas::millisDisplay(std::int64_t millis)
{
    return QString::number(millis) + " ms";
}

double AutoDuckCanvas::fadePosition(std::int64_t fadeMillis)
{
    // Example: 50 ms gives 0, 525 ms gives 0.5, 1000 ms gives 1.
    return double(fadeMillis - 50) / 950.0;
}

std::int64_t AutoDuckCanvas::fadeMillis(double position)
{
    // Inverse of fadePosition: position 0.5 gives trunc(475) + 50 = 525 ms; position 0 gives the
    // 50 ms floor.
    return scaled(position, 950) + 50;
}

double AutoDuckCanvas::restorePosition(std::int64_t restoreDelayMillis)
{
    // Example: 2500 ms gives 0.5.
    return double(restoreDelayMillis) / 5000.0;
}

std::int64_t AutoDuckCanvas::restoreDelayMillis(double position)
{
    return scaled(position, 5000);
}

void AutoDuckCanvas::setTargetPosition(double position)
{
    // The position is stored as the gain itself, narrowed to float; targetDisplay shows it as a
    // percentage.
    context_.state.mutateDuckRule([&](DuckRule& rule) { rule.targetGain = static_cast<float>(position); });
}

void AutoDuckCanvas::setFadePosition(double position)
{
    context_.state.mutateDuckRule([&](DuckRule& rule) { rule.fadeMillis = fadeMillis(position); });
}

void AutoDuckCanvas::setRestorePosition(double position)
{
    context_.state.mutateDuckRule([&](DuckRule& rule) { rule.restoreDelayMillis = restoreDelayMillis(position); });
}

void AutoDuckCanvas::toggle(List list, const std::string& bundleID, bool on)
{
    context_.state.mutateDuckRule([&](DuckRule& rule) {
        // One edit path for both lists: the enum picks which of the rule's two ID sets changes,
        // inside the same mutateDuckRule call.
        auto& set = list == List::trigger ? rule.triggerBundleIDs : rule.duckedBundleIDs;
        if (on)
            set.insert(bundleID);
        else
            set.erase(bundleID);
    });
}

void AutoDuckCanvas::addPicked(List list, const std::string& bundleID)
{
    // A pick only ever adds; the picker already refuses rows of apps the list holds.
    toggle(list, bundleID, true);
}

void AutoDuckCanvas::openPicker(List list)
{
    QPointer<AppPicker>& slot = list == List::trigger ? triggerPicker_ : duckedPicker_;
    // A second add request while this list's picker is open is ignored rather than opening
    // another.
    if (slot)
        return;
    const DuckRule& rule = context_.state.duckRule();
    // A snapshot taken at opening: the picker's "Added" marks do not follow later rule changes.
    std::set<std::string> existing = list == List::trigger ? rule.triggerBundleIDs : rule.duckedBundleIDs;
    // The pick handler checks this guarded pointer, so a pick that arrives after the canvas is
    // gone does nothing.
    QPointer<AutoDuckCanvas> self(this);
    slot = new AppPicker(context_, std::move(existing), [self, list](const InstalledApp& app) {
        if (self)
            self->addPicked(list, app.bundleID);
    }, this);
    // Deleting on close empties the QPointer slot, which is what lets openPicker create a fresh
    // picker next time.
    slot->setAttribute(Qt::WA_DeleteOnClose);
    slot->present();
}

AppPicker* AutoDuckCanvas::picker(List list) const
{
    // Null while no picker of that list is open.
    return list == List::trigger ? triggerPicker_ : duckedPicker_;
}

void AutoDuckCanvas::flushRefresh()
{
    // Runs a pending refresh now instead of waiting for the coalesced one.
    refresher_->flush();
}

void AutoDuckCanvas::refresh()
{
    const DuckRule& rule = context_.state.duckRule();
    target_->showValue(double(rule.targetGain), targetDisplay(rule.targetGain));
    fade_->showValue(fadePosition(rule.fadeMillis), millisDisplay(rule.fadeMillis));
    restore_->showValue(restorePosition(rule.restoreDelayMillis), millisDisplay(rule.restoreDelayMillis));
    // Each list redraws its on/off state from the rule's ID set for that list.
    triggers_->refresh(rule.triggerBundleIDs);
    ducked_->refresh(rule.duckedBundleIDs);
}

} // namespace tw
