/*
 * Shows the current output device and the master volume on a raised surface and lets the user
 * change both. refresh() takes the shown device name from AppState's device list and chosen UID,
 * picks the badge symbol from that name and moves the slider to the model's gain. Four AppState
 * signals go to refresh_'s request, whose callback is refresh(). Edits go the other way: slider
 * edits go to setMasterGain and menu choices to setOutputDeviceUID. The device menu is rebuilt
 * from the state on every click.
 */
#include "Tonewarden/mainwindow/OutputCard.h"

#include "Tonewarden/design/PercentText.h"
#include "Tonewarden/design/ChoiceMenu.h"
#include "Tonewarden/design/FocusRing.h"
#include "Tonewarden/design/MenuText.h"

#include "Tonewarden/mainwindow/CanvasText.h"
#include "Tonewarden/mainwindow/CoalescedRefresh.h"
#include "Tonewarden/mainwindow/SymbolBadge.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/LevelSlider.h"
#include "Tonewarden/design/SectionCaps.h"
#include "Tonewarden/design/Surface.h"
#include "Tonewarden/design/SymbolView.h"
#include "Tonewarden/state/AppState.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tw {

namespace {

// A borderless menu button whose label is laid out from child widgets. Like the look's other
// buttons it takes the keyboard by Tab, not by a click, and shows the focus ring around its label.
class MenuLabelButton final : public QAbstractButton {
public:
    explicit MenuLabelButton(QWidget* parent)
        : QAbstractButton(parent)
        , focusRing_(new FocusRing(this))
    {
        setCursor(Qt::PointingHandCursor);
        // With Tab focus only, clicking the button does not move the keyboard focus to it.
        setFocusPolicy(Qt::TabFocus);
    }
    // The label is made of the child widgets in the button's layout, so the size comes from them;
    // with no layout the button has no preferred size.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The button paints only the focus ring; the child label and chevron draw themselves.
        if (!focusRing_->isShown())
            return;
        QPainter painter(this);
        QPainterPath outline;
        // The 0.75 inset keeps the ring's stroke inside the widget's bounds.
        outline.addRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
        FocusRing::paint(painter, outline);
    }

private:
    FocusRing* focusRing_;
};

} // namespace

OutputCard::OutputCard(AppState& state, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , refresh_(new CoalescedRefresh([this] { refresh(); }, this))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* surface = new Surface(Surface::Variant::raised, Spacing::l, Corner::tile, this);
    outer->addWidget(surface);

    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(int(Spacing::l));

    badge_ = new SymbolBadge({ 44, 10, Color::at(Color::brandSage(), 0.14), 18, Color::brandSage() },
        "hifispeaker.2.fill", content);
    row->addWidget(badge_, 0, Qt::AlignVCenter);

    auto* deviceColumn = new QVBoxLayout;
    deviceColumn->setSpacing(2);
    deviceColumn->addWidget(new SectionCaps("Output", content));
    menuButton_ = new MenuLabelButton(content);
    auto* label = new QHBoxLayout(menuButton_);
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(5);
    deviceName_ = CanvasText::label(QString(), Font::displayM(), Color::textPrimary(), menuButton_);
    label->addWidget(deviceName_);
    label->addWidget(new SymbolView("chevron.down", 10, Color::textTertiary(), menuButton_), 0, Qt::AlignVCenter);
    connect(menuButton_, &QAbstractButton::clicked, this, &OutputCard::openMenu);
    deviceColumn->addWidget(menuButton_, 0, Qt::AlignLeft);
    row->addLayout(deviceColumn);
    row->addStretch(1);

    auto* masterColumn = new QVBoxLayout;
    masterColumn->setSpacing(6);
    percent_ = CanvasText::label(QString(), Font::metricLarge(), Color::textPrimary(), content);
    masterColumn->addWidget(percent_, 0, Qt::AlignRight);
    slider_ = new LevelSlider(content);
    // The 0 to 1 range matches masterGain as a fraction. Edited values are narrowed to float for
    // setMasterGain.
    slider_->setRange(0, 1);
    slider_->setAccessibleName("Output volume");
    slider_->setFixedWidth(240);
    connect(slider_, &LevelSlider::valueEdited, this, [this](double value) {
        state_.setMasterGain(static_cast<float>(value));
    });
    masterColumn->addWidget(slider_, 0, Qt::AlignRight);
    row->addLayout(masterColumn);
    surface->setContent(content);

    // liveBundleIDsChanged is watched only for the slider's live look.
    for (auto signal : { &AppState::outputDevicesChanged, &AppState::outputDeviceUIDChanged,
             &AppState::masterGainChanged, &AppState::liveBundleIDsChanged })
        connect(&state_, signal, refresh_, &CoalescedRefresh::request);
    refresh();
}

std::string OutputCard::currentDeviceName(const std::vector<AudioOutputDevice>& devices,
    const std::optional<std::string>& chosenUID)
{
    // A chosen UID wins if some device has it. A UID no longer in the list falls through to the
    // default device, and then to "System Output" when there is no default either.
    if (chosenUID) {
        for (const AudioOutputDevice& device : devices)
            if (device.uid == *chosenUID)
                return device.name;
    }
    for (const AudioOutputDevice& device : devices)
        if (device.isDefault)
            return device.name;
    return "System Output";
}

bool OutputCard::isCurrent(const AudioOutputDevice& device, const std::optional<std::string>& chosenUID)
{
    // With a UID chosen, only that device is marked current, even if another is the default; with
    // none chosen, the default device is marked.
    return chosenUID ? device.uid == *chosenUID : device.isDefault;
}

QString OutputCard::outputIcon(const std::string& deviceName)
{
    QString name = CanvasText::q(deviceName).toLower();
    // The checks run in this order on the lowercased name and the first match wins. "Living Room
    // HDMI" matches no earlier keyword and gets "tv"; a name containing both "display" and "hdmi"
    // gets "display".
    if (name.contains("airpod") || name.contains("beats"))
        return "airpods.max";
    if (name.contains("headphone") || name.contains("headset"))
        return "headphones";
    if (name.contains("display"))
        return "display";
    if (name.contains("hdmi") || name.contains("tv"))
        return "tv";
    return "hifispeaker.2.fill";
}

ChoiceMenu* OutputCard::deviceMenu(QWidget* parent)
{
    auto* menu = new ChoiceMenu(parent);
    AppState& state = state_;
    for (const AudioOutputDevice& device : state_.outputDevices()) {
        QAction* entry = menu->addChoice(MenuText::escaped(device.name), isCurrent(device, state_.outputDeviceUID()));
        // The lambda holds the UID by value, because device is a loop reference into the list, and
        // AppState by reference. The menu is the connection's context, so the connections go with
        // it.
        QObject::connect(entry, &QAction::triggered, menu, [&state, uid = device.uid] { state.setOutputDeviceUID(uid); });
    }
    return menu;
}

void OutputCard::openMenu()
{
    // The menu is built at click time, so it lists the devices and the current mark as they are at
    // that moment.
    deviceMenu(this)->popUpOnceUnder(*menuButton_);
}

QString OutputCard::deviceNameText() const
{
    return deviceName_->text();
}

QString OutputCard::iconSymbol() const
{
    return badge_->symbol();
}

QString OutputCard::masterPercentText() const
{
    return percent_->text();
}

void OutputCard::refresh()
{
    std::string name = currentDeviceName(state_.outputDevices(), state_.outputDeviceUID());
    QString shown = CanvasText::q(name);
    // Only a changed name updates the label, the accessible name and the geometry; gain and live
    // changes also land here and leave the layout alone.
    if (shown != deviceName_->text()) {
        deviceName_->setText(shown);
        menuButton_->setAccessibleName("Output device: " + QString::fromStdString(name));
        // The name's width sets the button's size hint, so the layout has to ask for it again.
        menuButton_->updateGeometry();
    }
    badge_->setSymbol(outputIcon(name));
    percent_->setText(PercentText::of(state_.masterGain()));
    slider_->showModelValue(double(state_.masterGain()));
    // The slider shows its live look while any application is live.
    slider_->setLive(!state_.liveBundleIDs().empty());
}

} // namespace tw
