/*
 * Builds one application row of the mixer and keeps it in step with values handed in from outside.
 * The constructor lays out the icon, name column, slider, percent and control slots once. Both
 * setApp and AppState's output-device signal lead to refresh, which rewrites every shown value,
 * label and accessibility text from app_, isLive_, isDucked_ and the device list. Slider drags,
 * scrolls, mute and routing choices go to AppState with the bundle ID and never change app_. The
 * card shows their effect only when fresh values come back through setApp.
 */
#include "Tonewarden/mainwindow/AppCardLarge.h"

#include "Tonewarden/design/PercentText.h"
#include "Tonewarden/design/AppIcon.h"
#include "Tonewarden/design/ChoiceMenu.h"

#include "Tonewarden/engine/AudioAppDetector.h"
#include "Tonewarden/mainwindow/CanvasText.h"
#include "Tonewarden/design/TextLabel.h"
#include "Tonewarden/mainwindow/MainWindowContext.h"
#include "Tonewarden/mainwindow/SymbolBadge.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/LevelSlider.h"
#include "Tonewarden/design/Appearance.h"
#include "Tonewarden/design/LivePulse.h"
#include "Tonewarden/design/StyledButton.h"
#include "Tonewarden/design/SubtleIconButtonStyle.h"
#include "Tonewarden/shell/RoutingChoices.h"
#include "Tonewarden/state/AppState.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace tw {

namespace {

// Both control buttons use this: the symbol at 12 with a medium 12 font, tinted by the caller.
ButtonLabel symbolLabel(const QString& symbol, const QColor& color)
{
    ButtonLabel label = ButtonLabel::withSymbol(symbol, 12);
    label.color = color;
    label.font = Font::system(12, Font::Weight::medium);
    return label;
}

// A fixed-width slot whose content sits at the trailing edge.
QWidget* trailingSlot(int width, QWidget* parent)
{
    // The leading stretch pushes widgets added later to the trailing edge. The fixed width keeps
    // the percent and controls columns aligned from card to card.
    auto* slot = new QWidget(parent);
    slot->setFixedWidth(width);
    auto* layout = new QHBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addStretch(1);
    return slot;
}

} // namespace

AppCardLarge::AppCardLarge(MainWindowContext& context, const AudioApp& app, bool isLive, bool isDucked,
    bool flatBottom, QWidget* parent)
    : CardFrame(Color::cardBG(), Color::cardStroke(), Corner::tile, parent)
    , context_(context)
    , app_(app)
    , isLive_(isLive)
    , isDucked_(isDucked)
{
    setHoverColors(Color::cardBGHover(), Color::cardStrokeHover(), Motion::easeOut(0.15));
    setFlatBottom(flatBottom);
    setFixedHeight(rowHeight);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(int(Spacing::l), 0, int(Spacing::l), 0);
    row->setSpacing(int(Spacing::l));

    icon_ = new SymbolBadge({ 38, 9, Color::at(Color::brandSage(), 0.14), 16, Color::brandSage() }, "app.fill", this);
    icon_->setTileBehindImage(false);
    row->addWidget(icon_, 0, Qt::AlignVCenter);

    auto* nameColumn = new QWidget(this);
    // A fixed name column makes every card's slider start at the same x.
    nameColumn->setFixedWidth(180);
    auto* nameLayout = new QVBoxLayout(nameColumn);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    nameLayout->setSpacing(2);
    auto* nameRow = new QHBoxLayout;
    int pulseMargin = LivePulse::margin(6);
    // The spacing is reduced by the pulse's own margin, so the visible gap between the name and
    // the dot stays at 6.
    nameRow->setSpacing(6 - pulseMargin);
    name_ = new TextLabel(QString(), Font::cardTitle(), QColor(), nameColumn);
    // As wide as the name needs, narrower when the column is: the dot follows the name.
    name_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    nameRow->addWidget(name_, 1);
    pulse_ = new LivePulse(6, Color::brandCoral(), nameColumn);
    // The dot keeps its place while hidden, so the name never moves.
    QSizePolicy keep = pulse_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    pulse_->setSizePolicy(keep);
    nameRow->addWidget(pulse_, 0, Qt::AlignVCenter);
    pulseAppearance_ = new Appearance(pulse_, false);
    // The trailing stretch takes the spare width, so the dot stays right after the name instead of
    // at the column's edge.
    nameRow->addStretch(0);
    // Stretches above and below the name and subtitle centre the pair vertically in the column.
    nameLayout->addStretch(1);
    nameLayout->addLayout(nameRow);
    subtitle_ = new TextLabel(QString(), Font::caption1(), Color::textTertiary(), nameColumn);
    // An ignored horizontal policy stops a long subtitle from widening the column. TextLabel still
    // keeps the full text for subtitleText().
    subtitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    nameLayout->addWidget(subtitle_);
    nameLayout->addStretch(1);
    row->addWidget(nameColumn, 0, Qt::AlignVCenter);

    slider_ = new LevelSlider(this);
    // The slider works in the same 0...1 range as the gain, so its value passes straight to
    // setGain.
    slider_->setRange(0, 1);
    // The handler's return value tells the slider whether the wheel event was used or should go
    // on.
    slider_->setScrollHandler([this](double delta) { return handleScroll(delta); });
    connect(slider_, &LevelSlider::valueEdited, this, [this](double value) {
        context_.state.setGain(static_cast<float>(value), app_.bundleID);
    });
    row->addWidget(slider_, 1, Qt::AlignVCenter);

    // A 72-wide slot holds the percent, so the slider's length does not change as the digits
    // change.
    QWidget* percentSlot = trailingSlot(72, this);
    percent_ = CanvasText::label(QString(), Font::metricLarge(), Color::textPrimary(), percentSlot);
    percentSlot->layout()->addWidget(percent_);
    row->addWidget(percentSlot, 0, Qt::AlignVCenter);

    QWidget* controls = trailingSlot(60, this);
    routing_ = new StyledButton(std::make_unique<SubtleIconButtonStyle>(), symbolLabel("headphones", Color::textSecondary()), controls);
    routing_->setToolTip("Route to a specific output");
    connect(routing_, &QAbstractButton::clicked, this, &AppCardLarge::openRoutingMenu);
    controls->layout()->addWidget(routing_);
    mute_ = new StyledButton(std::make_unique<SubtleIconButtonStyle>(), symbolLabel("speaker.wave.2", Color::textSecondary()), controls);
    connect(mute_, &QAbstractButton::clicked, this, [this] { context_.state.toggleMute(app_.bundleID); });
    controls->layout()->addWidget(mute_);
    row->addWidget(controls, 0, Qt::AlignVCenter);

    // The effect is created once. refresh enables it only while the app is muted.
    opacity_ = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(opacity_);

    // A change in the device list can change the subtitle and the routing button's names, so the
    // card refreshes.
    connect(&context_.state, &AppState::outputDevicesChanged, this, &AppCardLarge::refresh);
    refresh();
}

void AppCardLarge::setApp(const AudioApp& app, bool isLive, bool isDucked, bool flatBottom)
{
    app_ = app;
    isLive_ = isLive;
    isDucked_ = isDucked;
    setFlatBottom(flatBottom);
    refresh();
}

QString AppCardLarge::subtitle(const AudioApp& app, bool isDucked, const std::vector<AudioOutputDevice>& devices)
{
    // Ducking wins over routing. A route to a device missing from the list falls back to the
    // bundle ID, like an unrouted app.
    if (isDucked)
        return "Ducked";
    if (app.routedDeviceUID) {
        for (const AudioOutputDevice& device : devices)
            if (device.uid == *app.routedDeviceUID)
                return QString("→ ") + CanvasText::q(device.name);
    }
    return CanvasText::q(app.bundleID);
}

float AppCardLarge::scrolledGain(float gain, double delta)
{
    // For example, gain 0.5 and delta 40 give 0.5 + 40 × 0.005 = 0.7, while gain 0.9 with delta 40
    // gives 1.1, clamped to 1.
    float next = gain + static_cast<float>(delta) * 0.005f;
    return std::max(std::min(next, 1.0f), 0.0f);
}

bool AppCardLarge::handleScroll(double delta)
{
    // Without a flag callback, scrolling always adjusts the volume.
    bool adjusts = context_.shell.flag ? context_.shell.flag(ShellLink::scrollOverRowAdjustsVolume) : true;
    if (!adjusts)
        return false;
    // Each scroll starts from app_.gain, the last value handed in by setApp or the constructor.
    context_.state.setGain(scrolledGain(app_.gain, delta), app_.bundleID);
    return true;
}

ChoiceMenu* AppCardLarge::routingMenu(QWidget* parent)
{
    auto* menu = new ChoiceMenu(parent);
    RoutingChoices::fill(*menu, context_.state.outputDevices(), app_.routedDeviceUID,
        [state = &context_.state, bundleID = app_.bundleID](const std::optional<std::string>& uid) {
            state->setRouting(uid, bundleID);
        });
    return menu;
}

void AppCardLarge::openRoutingMenu()
{
    routingMenu(this)->popUpOnceUnder(*routing_);
}

QString AppCardLarge::subtitleText() const
{
    return subtitle_->fullText();
}

QString AppCardLarge::percentText() const
{
    return percent_->text();
}

qreal AppCardLarge::contentOpacity() const
{
    return opacity_->opacity();
}

QString AppCardLarge::muteSymbol() const
{
    return mute_->label().symbol;
}

QString AppCardLarge::muteHelp() const
{
    return mute_->toolTip();
}

QString AppCardLarge::routingSymbol() const
{
    return routing_->label().symbol;
}

void AppCardLarge::refresh()
{
    refreshIcon();
    name_->setFullText(CanvasText::q(app_.name));
    // The dot fades as the application goes live or quiet; a card being built just shows it.
    pulseAppearance_->setShown(isLive_, isVisible() ? Motion::easeOut(0.18) : Motion::none());
    subtitle_->setFullText(subtitle(app_, isDucked_, context_.state.outputDevices()));

    slider_->showModelValue(double(app_.gain));
    slider_->setLive(isLive_);
    slider_->setDucked(isDucked_);
    slider_->setMuted(app_.muted);

    percent_->setText(PercentText::of(app_.gain));
    // The percent dims while the app is ducked, matching the slider's ducked look.
    CanvasText::setColor(percent_, isDucked_ ? Color::textTertiary() : Color::textPrimary());

    bool routed = app_.routedDeviceUID.has_value();
    routing_->setLabel(symbolLabel(routed ? "headphones.circle.fill" : "headphones",
        routed ? Color::brandSage() : Color::textSecondary()));
    mute_->setLabel(symbolLabel(app_.muted ? "speaker.slash.fill" : "speaker.wave.2",
        app_.muted ? Color::brandRed() : Color::textSecondary()));
    mute_->setToolTip(app_.muted ? "Unmute" : "Mute");
    const QString name = QString::fromStdString(app_.name);
    const std::vector<AudioOutputDevice>& devices = context_.state.outputDevices();
    slider_->setAccessibleName(name + " volume");
    routing_->setAccessibleName(RoutingChoices::buttonName(name, devices, app_.routedDeviceUID));
    mute_->setAccessibleName((app_.muted ? "Unmute " : "Mute ") + name);
    // The subtitle's status, told by whichever of the card's controls has the keyboard (the
    // route button names the device already).
    const QString ducked = isDucked_ ? QStringLiteral("Ducked") : QString();
    const QString where = routed ? RoutingChoices::destination(devices, app_.routedDeviceUID) : QString();
    // For example, a routed and ducked app reads "Ducked, plays on " plus the device; an unrouted
    // app reads "Ducked" or nothing.
    const QString status = !routed ? ducked : isDucked_ ? "Ducked, plays on " + where : "Plays on " + where;
    slider_->setAccessibleDescription(status);
    mute_->setAccessibleDescription(status);
    routing_->setAccessibleDescription(ducked);
    // Muted cards draw at 0.55. The effect is disabled otherwise, so unmuted cards paint without
    // it.
    opacity_->setOpacity(app_.muted ? 0.55 : 1.0);
    opacity_->setEnabled(app_.muted);
}

void AppCardLarge::refreshIcon()
{
    std::optional<IconRef> ref = AudioAppDetector::icon(context_.workspace, app_.bundleID);
    // An unchanged icon reference is skipped. A reference that is still absent is skipped only
    // when the badge shows no image, so a stale image is still cleared.
    if (ref == iconRef_ && (ref || !icon_->showsImage()))
        return;
    iconRef_ = ref;
    // The icon is decoded at 38 points for this screen's pixel ratio. A null pixmap becomes
    // nullopt, which leaves the badge on its symbol tile.
    QPixmap image = AppIcon::pixmap(ref, 38, devicePixelRatioF());
    icon_->setImage(image.isNull() ? std::nullopt : std::optional<QPixmap>(image), 38, 9);
}

} // namespace tw
