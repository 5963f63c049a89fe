/*
 * Builds and updates one row of the profile editor's draft. The constructor lays out the icon, the
 * name, the slider, the percent label and three icon buttons. It wires each control to a signal
 * that carries the row's index_, so the editor learns which draft entry an action targets after it
 * renumbers rows through setIndex. refresh caches the shown AudioApp in shown_, skips all work
 * when nothing visible would change, and reloads the icon only when the bundle ID differs.
 * buildRouteMenu reads that cache for the current route, and paintEvent draws the rounded card
 * behind the controls.
 */
#include "Tonewarden/mainwindow/ProfileEditorRow.h"

#include "Tonewarden/design/PercentText.h"
#include "Tonewarden/design/ChoiceMenu.h"

#include "Tonewarden/design/TextLabel.h"
#include "Tonewarden/engine/AudioOutputDevice.h"
#include "Tonewarden/integrations/AppDirectory.h"
#include "Tonewarden/mainwindow/AppIconTile.h"
#include "Tonewarden/mainwindow/CanvasButtons.h"
#include "Tonewarden/mainwindow/CanvasText.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/LevelSlider.h"
#include "Tonewarden/design/StyledButton.h"
#include "Tonewarden/shell/RoutingChoices.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace tw {

namespace {

// Icon-only button label at size 11 in the given tint with a medium system font; refresh uses it
// to swap the mute and route glyphs between their plain and highlighted looks.
ButtonLabel symbolLabel(const QString& symbol, const QColor& color)
{
    ButtonLabel label = ButtonLabel::withSymbol(symbol, 11);
    label.color = color;
    label.font = Font::system(11, Font::Weight::medium);
    return label;
}

} // namespace

ProfileEditorRow::ProfileEditorRow(const AppDirectory& directory, int index, QWidget* parent)
    : QWidget(parent), directory_(directory), index_(index)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(int(Spacing::m), int(Spacing::s), int(Spacing::m), int(Spacing::s));
    row->setSpacing(int(Spacing::m));

    icon_ = new AppIconTile(28, 6, { Color::cardBG(), Color::textTertiary(), 14, true }, this);
    row->addWidget(icon_);

    name_ = new TextLabel(QString(), Font::bodyEmphasis(), Color::textPrimary(), this);
    name_->setMinimumWidth(100);
    name_->setMaximumWidth(170);
    name_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(name_);

    slider_ = new LevelSlider(this);
    // The slider works on 0 to 1, the same scale refresh passes in unchanged from AudioApp::gain.
    slider_->setRange(0, 1);
    slider_->setMinimumWidth(130);
    slider_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(slider_, 1);
    // The lambda reads index_ when the signal fires, not when it is connected, so a later setIndex
    // is honoured without reconnecting.
    connect(slider_, &LevelSlider::valueEdited, this, [this](double value) { emit gainEdited(index_, value); });

    QFont metric = Font::metric();
    // The monospace hint and the fixed 38 px width keep the slider from shifting as the percentage
    // text changes.
    metric.setStyleHint(QFont::Monospace);
    percent_ = CanvasText::label(QString(), metric, Color::textSecondary(), this);
    percent_->setFixedWidth(38);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(percent_);

    mute_ = CanvasButtons::icon("speaker.wave.2", 11, Color::textSecondary(), this);
    connect(mute_, &QAbstractButton::clicked, this, [this] { emit muteClicked(index_); });
    row->addWidget(mute_);

    route_ = CanvasButtons::icon("headphones", 11, Color::textSecondary(), this);
    connect(route_, &QAbstractButton::clicked, this, [this] { emit routeMenuRequested(index_); });
    row->addWidget(route_);

    remove_ = CanvasButtons::icon("minus.circle", 11, Color::textTertiary(), this);
    remove_->setToolTip("Remove from profile");
    connect(remove_, &QAbstractButton::clicked, this, [this] { emit removeClicked(index_); });
    row->addWidget(remove_);
}

void ProfileEditorRow::refresh(const AudioApp& app, const std::vector<AudioOutputDevice>& devices)
{
    const QString routeName = RoutingChoices::buttonName(QString::fromStdString(app.name), devices, app.routedDeviceUID);
    // The route's accessible name is compared too, because a change in the device list can rename
    // the route button while the app itself is unchanged.
    if (shown_ && *shown_ == app && route_->accessibleName() == routeName)
        return;
    // The directory lookup runs on the first refresh and whenever the row is given an application
    // with another bundle ID; otherwise the current icon stays.
    if (!shown_ || shown_->bundleID != app.bundleID)
        icon_->setIcon(directory_.icon(app.bundleID));
    shown_ = app;
    const QString name = QString::fromStdString(app.name);
    name_->setFullText(name);
    slider_->showModelValue(double(app.gain));
    slider_->setMuted(app.muted);
    percent_->setText(PercentText::of(app.gain));
    mute_->setLabel(app.muted ? symbolLabel("speaker.slash.fill", Color::brandRed())
                              : symbolLabel("speaker.wave.2", Color::textSecondary()));
    mute_->setToolTip(app.muted ? "Unmute" : "Mute");
    route_->setLabel(app.routedDeviceUID ? symbolLabel("headphones.circle.fill", Color::brandSage())
                                         : symbolLabel("headphones", Color::textSecondary()));
    slider_->setAccessibleName(name + " volume");
    mute_->setAccessibleName((app.muted ? "Unmute " : "Mute ") + name);
    route_->setAccessibleName(routeName);
    remove_->setAccessibleName("Remove " + name + " from profile");
}

ChoiceMenu* ProfileEditorRow::buildRouteMenu(const std::vector<AudioOutputDevice>& devices)
{
    // The row's own: it goes with the row, so a pick never reaches a row that is gone.
    auto* menu = new ChoiceMenu(this);
    // With nothing shown yet, nullopt is passed as the current route. The index is captured by
    // value when the menu is built, so a pick reports the index the row had when its menu was
    // opened.
    RoutingChoices::fill(*menu, devices, shown_ ? shown_->routedDeviceUID : std::nullopt,
        [this, index = index_](const std::optional<std::string>& uid) { emit routeChosen(index, uid); });
    return menu;
}

QString ProfileEditorRow::nameText() const
{
    // Empty until the first refresh.
    return shown_ ? QString::fromStdString(shown_->name) : QString();
}

QString ProfileEditorRow::percentText() const
{
    return percent_->text();
}

void ProfileEditorRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset puts the 1 px stroke on whole pixels, so it is not cut at the widget's
    // edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Corner::card, Corner::card);
    painter.fillPath(shape, Color::cardBG());
    painter.setPen(QPen(Color::cardStroke(), 1));
    painter.drawPath(shape);
}

} // namespace tw
