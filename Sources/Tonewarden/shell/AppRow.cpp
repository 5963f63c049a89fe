#include "Tonewarden/shell/AppRow.h"

#include "Tonewarden/design/ToolTipText.h"
#include "Tonewarden/integrations/AppDirectory.h"
#include "Tonewarden/design/AppIcon.h"
#include "Tonewarden/design/Appearance.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/shell/InterfaceFlags.h"
#include "Tonewarden/design/LevelSlider.h"
#include "Tonewarden/design/LivePulse.h"
#include "Tonewarden/design/PercentText.h"
#include "Tonewarden/design/ChoiceMenu.h"
#include "Tonewarden/shell/PullDownButton.h"
#include "Tonewarden/shell/RoutingChoices.h"
#include "Tonewarden/shell/ShellEnvironment.h"
#include "Tonewarden/design/StyledButton.h"
#include "Tonewarden/design/SubtleIconButtonStyle.h"
#include "Tonewarden/design/Symbol.h"
#include "Tonewarden/design/SymbolView.h"
#include "Tonewarden/design/TextLabel.h"
#include "Tonewarden/design/Transition.h"
#include "Tonewarden/state/AppState.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPointer>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tw {

namespace {
    constexpr int iconSide = 22;
    constexpr int sideInset = 6; // the row's outer inset; hover counts there too
    constexpr int contentInset = 8;

    // The application's icon, or the sage tile with "app.fill" when it has none.
    class RowIcon final : public QWidget {
    public:
        explicit RowIcon(QWidget* parent)
            : QWidget(parent)
        {
            setFixedSize(iconSide, iconSide);
        }
        void setPixmap(QPixmap pixmap)
        {
            pixmap_ = std::move(pixmap);
            update();
        }
        bool hasImage() const { return !pixmap_.isNull(); }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            QPainterPath tile;
            tile.addRoundedRect(QRectF(rect()), 5, 5);
            if (!pixmap_.isNull()) {
                painter.setClipPath(tile);
                painter.drawPixmap(rect(), pixmap_);
                return;
            }
            painter.fillPath(tile, Color::at(Color::brandSage(), 0.14));
            Symbol::paintCentered(painter, QRectF(rect()).center(), 11, "app.fill", Color::brandSage());
        }

    private:
        QPixmap pixmap_;
    };

    ButtonLabel symbolLabel(const QString& symbol, qreal size, const QColor& color)
    {
        ButtonLabel label = ButtonLabel::withSymbol(symbol, size);
        label.color = color;
        label.font = Font::system(size, Font::Weight::medium);
        return label;
    }
}

AppRow::AppRow(ShellEnvironment& environment, const AudioApp& app, bool isLive, bool isDucked, QWidget* parent)
    : QWidget(parent)
    , env_(environment)
    , app_(app)
    , isLive_(isLive)
    , isDucked_(isDucked)
{
    setAttribute(Qt::WA_Hover);
    setFixedHeight(rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(sideInset + contentInset, 0, sideInset + contentInset, 0);
    layout->setSpacing(10);

    icon_ = new RowIcon(this);
    layout->addWidget(icon_, 0, Qt::AlignVCenter);

    auto* nameColumn = new QWidget(this);
    nameColumn->setFixedWidth(90);
    auto* nameLayout = new QVBoxLayout(nameColumn);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    nameLayout->setSpacing(1);
    name_ = new TextLabel(QString(), Font::bodyEmphasis(), Color::textPrimary(), nameColumn);
    nameLayout->addWidget(name_);
    deviceLine_ = new QWidget(nameColumn);
    auto* deviceLayout = new QHBoxLayout(deviceLine_);
    deviceLayout->setContentsMargins(0, 0, 0, 0);
    deviceLayout->setSpacing(3);
    deviceLayout->addWidget(new SymbolView("headphones", 8, Color::brandSage(), deviceLine_));
    deviceName_ = new TextLabel(QString(), Font::system(9, Font::Weight::medium), Color::brandSage(), deviceLine_);
    deviceLayout->addWidget(deviceName_, 1);
    nameLayout->addWidget(deviceLine_);
    nameLayout->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    layout->addWidget(nameColumn);

    slider_ = new LevelSlider(this);
    slider_->setRange(0, 1);
    slider_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    slider_->setScrollHandler([this](double delta) { return scrollNudge(delta); });
    connect(slider_, &LevelSlider::valueEdited, this,
        [this](double value) { env_.state.setGain(static_cast<float>(value), app_.bundleID); });
    layout->addWidget(slider_, 1);

    auto* trailing = new QWidget(this);
    trailing->setFixedSize(56, 24);
    // The two contents share the slot and cross-fade on hover.
    auto* trailingLayout = new QStackedLayout(trailing);
    trailingLayout->setStackingMode(QStackedLayout::StackAll);

    restSlot_ = new QWidget(trailing);
    auto* restLayout = new QHBoxLayout(restSlot_);
    restLayout->setContentsMargins(0, 0, 0, 0);
    restLayout->setSpacing(4);
    restLayout->addStretch(1);
    badge_ = new SymbolView(QString(), 10, Color::brandSage(), restSlot_);
    restLayout->addWidget(badge_);
    percent_ = new TextLabel(QString(), Font::metric(), Color::textSecondary(), restSlot_);
    restLayout->addWidget(percent_);
    trailingLayout->addWidget(restSlot_);

    hoverSlot_ = new QWidget(trailing);
    auto* hoverLayout = new QHBoxLayout(hoverSlot_);
    hoverLayout->setContentsMargins(0, 0, 0, 0);
    hoverLayout->setSpacing(4);
    hoverLayout->addStretch(1);
    routingButton_ = new PullDownButton(ButtonLabel(), [this](ChoiceMenu& menu) { populateRouting(menu); }, hoverSlot_);
    routingButton_->setFixedSize(16, 16);
    hoverLayout->addWidget(routingButton_);
    muteButton_ = new StyledButton(std::make_unique<SubtleIconButtonStyle>(), ButtonLabel(), hoverSlot_);
    connect(muteButton_, &StyledButton::clicked, this, [this] { env_.state.toggleMute(app_.bundleID); });
    hoverLayout->addWidget(muteButton_);
    trailingLayout->addWidget(hoverSlot_);
    // The percentage only shows; the controls take the clicks even while the two cross-fade.
    restSlot_->setAttribute(Qt::WA_TransparentForMouseEvents);
    restAppearance_ = new Appearance(restSlot_, true);
    hoverAppearance_ = new Appearance(hoverSlot_, false);
    hoverFill_ = new Transition(this, 0);
    layout->addWidget(trailing);
    // The keyboard brings the trailing controls out as the pointer does, so Tab reaches them.
    for (QWidget* control : { static_cast<QWidget*>(slider_), static_cast<QWidget*>(routingButton_),
             static_cast<QWidget*>(muteButton_) })
        control->installEventFilter(this);

    // The pulse sits on the icon's top right corner and its halo reaches past the icon, so it
    // is a child of the row, not of the icon.
    pulse_ = new LivePulse(6, Color::brandCoral(), this);
    pulse_->setAttribute(Qt::WA_TransparentForMouseEvents);

    // The row's tooltip holds what its labels cut off, so the pointer anywhere on the row
    // shows the same help.
    for (TextLabel* label : { name_, deviceName_, percent_ })
        label->setSetsOwnToolTip(false);

    opacity_ = new QGraphicsOpacityEffect(this);
    opacity_->setOpacity(1);
    opacity_->setEnabled(false);
    setGraphicsEffect(opacity_);

    connect(routingButton_->menu(), &QMenu::aboutToHide, this, [this] {
        // The pointer left the row for the menu; the row keeps its hover until the menu goes.
        if (!rect().contains(mapFromGlobal(QCursor::pos())))
            setHovering(false);
    });

    refresh();
}

void AppRow::update(const AudioApp& app, bool isLive, bool isDucked)
{
    bool sameIcon = app.bundleID == app_.bundleID;
    app_ = app;
    isLive_ = isLive;
    isDucked_ = isDucked;
    if (!sameIcon)
        iconLoaded_ = false;
    refresh();
}

const AudioOutputDevice* AppRow::routedDevice() const
{
    if (!app_.routedDeviceUID)
        return nullptr;
    for (const auto& device : env_.state.outputDevices()) {
        if (device.uid == *app_.routedDeviceUID)
            return &device;
    }
    return nullptr;
}

void AppRow::refresh()
{
    refreshIcon();
    pulse_->setVisible(isLive_);
    name_->setFullText(QString::fromStdString(app_.name));
    const AudioOutputDevice* device = routedDevice();
    deviceLine_->setVisible(device != nullptr);
    deviceName_->setFullText(device ? QString::fromStdString(device->name) : QString());

    slider_->showModelValue(double(app_.gain));
    slider_->setLive(isLive_);
    slider_->setDucked(isDucked_);
    slider_->setMuted(app_.muted);
    slider_->setLevel(0);

    QString badge = badgeSymbol();
    badge_->setName(badge);
    badge_->setVisible(!badge.isEmpty());
    percent_->setFullText(percent(app_.gain));
    percent_->setColor(isDucked_ ? Color::textTertiary() : Color::textSecondary());

    bool routed = app_.routedDeviceUID.has_value();
    routingButton_->setLabel(symbolLabel(routed ? "headphones.circle.fill" : "headphones", 10,
        routed ? Color::brandSage() : Color::textSecondary()));
    muteButton_->setLabel(symbolLabel(app_.muted ? "speaker.slash.fill" : "speaker.wave.2", 10,
        app_.muted ? Color::brandRed() : Color::textSecondary()));
    nameControls();

    opacity_->setOpacity(app_.muted ? 0.55 : 1.0);
    opacity_->setEnabled(app_.muted);

    ToolTipText::set(*this, tooltip(app_, isLive_, isDucked_));
    placePulse();
}

void AppRow::nameControls()
{
    const QString name = QString::fromStdString(app_.name);
    slider_->setAccessibleName(name + " volume");
    routingButton_->setAccessibleName(RoutingChoices::buttonName(name, env_.state.outputDevices(), app_.routedDeviceUID));
    muteButton_->setAccessibleName((app_.muted ? "Unmute " : "Mute ") + name);
    // The row's ducked state, told by the control that has the keyboard.
    const QString ducked = isDucked_ ? QStringLiteral("Ducked") : QString();
    for (QWidget* control : std::initializer_list<QWidget*> { slider_, routingButton_, muteButton_ })
        control->setAccessibleDescription(ducked);
}

void AppRow::refreshIcon()
{
    std::optional<IconRef> ref = env_.appDirectory.icon(app_.bundleID);
    if (iconLoaded_ && ref == iconRef_)
        return;
    iconRef_ = ref;
    iconLoaded_ = true;
    static_cast<RowIcon*>(icon_)->setPixmap(AppIcon::pixmap(ref, iconSide, devicePixelRatioF()));
}

// The pointer's help is led by the whole name and device when their lines cut them off (a
// muted or quiet row's help already holds the name). That lead is shown on demand, as a cut
// label's text: assistive technology reads the labels' whole texts as their names already, and
// the row's description is its help alone.
bool AppRow::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    QStringList lines;
    if (name_->isCut() && (isDucked_ || isLive_))
        lines << name_->fullText();
    if (!deviceLine_->isHidden() && deviceName_->isCut())
        lines << deviceName_->fullText();
    if (lines.isEmpty())
        return QWidget::event(event);
    lines << tooltip(app_, isLive_, isDucked_);
    return ToolTipText::answer(*this, event, lines.join('\n'));
}

QString AppRow::badgeSymbol() const
{
    if (isDucked_)
        return "waveform.badge.minus";
    if (app_.routedDeviceUID)
        return "headphones";
    return {};
}

QString AppRow::percentText() const { return percent_->fullText(); }

QString AppRow::deviceLineText() const { return deviceLine_->isHidden() ? QString() : deviceName_->fullText(); }

qreal AppRow::contentOpacity() const { return opacity_->isEnabled() ? opacity_->opacity() : 1.0; }

QString AppRow::tooltip(const AudioApp& app, bool isLive, bool isDucked)
{
    if (isDucked)
        return "Ducked because a call is in progress.";
    if (isLive)
        return "Producing audio right now.";
    QString name = QString::fromStdString(app.name);
    if (app.muted)
        return name + " is muted.";
    return name;
}

QString AppRow::percent(float gain)
{
    if (!std::isfinite(gain * 100.0f))
        return "–%";
    return PercentText::of(gain);
}

float AppRow::nudgedGain(float gain, double delta)
{
    float step = static_cast<float>(delta) * 0.005f;
    float nudged = step + gain;
    nudged = std::min(nudged, 1.0f);
    nudged = std::max(nudged, 0.0f);
    return nudged;
}

bool AppRow::scrollNudge(double delta)
{
    if (!env_.flags.scrollOverRowAdjustsVolume())
        return false;
    env_.state.setGain(nudgedGain(app_.gain, delta), app_.bundleID);
    return true;
}

void AppRow::populateRouting(ChoiceMenu& menu)
{
    RoutingChoices::fill(menu, env_.state.outputDevices(), app_.routedDeviceUID,
        [state = &env_.state, bundleID = app_.bundleID](const std::optional<std::string>& uid) {
            state->setRouting(uid, bundleID);
        });
}

ChoiceMenu* AppRow::rebuildRoutingMenu() { return routingButton_->rebuildMenu(); }

void AppRow::setHovering(bool hovering)
{
    if (hovering_ == hovering)
        return;
    hovering_ = hovering;
    showControls();
}

void AppRow::showControls()
{
    const bool shown = hovering_ || focusWithin_;
    if (shown == controlsShown_)
        return;
    controlsShown_ = shown;
    Motion motion = Motion::easeOut(0.12);
    restAppearance_->setShown(!shown, motion);
    hoverAppearance_->setShown(shown, motion);
    hoverFill_->setTarget(shown ? 1 : 0, motion);
}

bool AppRow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        // By the focus-out the focus widget is already the one the focus goes to.
        QWidget* focus = QApplication::focusWidget();
        bool within = event->type() == QEvent::FocusIn || (focus && isAncestorOf(focus));
        // A menu opened from the row takes the focus for a while, and a window coming and going
        // hands it on and back: the controls stay as they were. (A window that opens with its
        // first focus in the row does not light the row up.)
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)
            within = focusWithin_;
        const bool enteredBackwards = event->type() == QEvent::FocusIn && !focusWithin_
            && reason == Qt::BacktabFocusReason && watched == slider_;
        focusWithin_ = within;
        showControls();
        // Shift+Tab from below lands on the slider, the controls after it hidden until now: it
        // goes on to the last of them, as Tab reaches them all. At the next turn of the event
        // loop, so that assistive technology is told of that focus last.
        if (enteredBackwards) {
            QMetaObject::invokeMethod(
                this,
                [row = QPointer<AppRow>(this)] {
                    if (row && row->slider_->hasFocus() && row->muteButton_->isVisible())
                        row->muteButton_->setFocus(Qt::BacktabFocusReason);
                },
                Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(watched, event);
}

QSize AppRow::sizeHint() const { return QSize(340, rowHeight); }

void AppRow::paintEvent(QPaintEvent*)
{
    qreal fill = hoverFill_->value();
    if (fill <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()).adjusted(sideInset, 0, -sideInset, 0), 7, 7);
    painter.fillPath(background, Color::at(Color::cardBGHover(), fill));
}

void AppRow::enterEvent(QEnterEvent*) { setHovering(true); }

void AppRow::leaveEvent(QEvent*)
{
    if (routingButton_->menu()->isVisible())
        return;
    setHovering(false);
}

void AppRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placePulse();
}

void AppRow::placePulse()
{
    QSize hint = pulse_->sizeHint();
    QPoint center = icon_->geometry().center() + QPoint(9, -9);
    QRect place(center - QPoint(hint.width() / 2, hint.height() / 2), hint);
    if (pulse_->geometry() != place)
        pulse_->setGeometry(place);
    // Raising repaints the pulse; it needs doing only when something went above it.
    const QObjectList& siblings = children();
    auto top = std::find_if(siblings.rbegin(), siblings.rend(), [](QObject* o) { return o->isWidgetType(); });
    if (top == siblings.rend() || *top != pulse_)
        pulse_->raise();
}

} // namespace tw
