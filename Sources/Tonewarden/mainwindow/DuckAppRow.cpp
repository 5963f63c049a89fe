/*
 * Lays out one row: icon tile, name and bundle-ID labels, and a SwitchToggle whose clicks emit
 * flipped with the row's bundle ID. setOn changes the switch without emitting flipped, since only
 * clicked is connected, dims the icon to half opacity when off, and repaints so the card
 * background appears or disappears.
 */
#include "Tonewarden/mainwindow/DuckAppRow.h"

#include "Tonewarden/integrations/AppDirectory.h"
#include "Tonewarden/mainwindow/AppIconTile.h"
#include "Tonewarden/mainwindow/CanvasText.h"
#include "Tonewarden/mainwindow/SwitchToggle.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/TextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tw {

DuckAppRow::DuckAppRow(const AppDirectory& directory, const std::string& bundleID, QWidget* parent)
    : QWidget(parent), bundleID_(bundleID)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(int(Spacing::s), 6, int(Spacing::s), 6);
    row->setSpacing(int(Spacing::m));
    icon_ = new AppIconTile(28, 6, { Color::cardBG(), Color::textTertiary(), 14, false }, this);
    icon_->setIcon(directory.icon(bundleID));
    row->addWidget(icon_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    // Each on one line, cut with an ellipsis.
    name_ = new TextLabel(QString::fromStdString(directory.name(bundleID)), Font::bodyEmphasis(),
        Color::textPrimary(), this);
    auto* id = new TextLabel(QString::fromStdString(bundleID), Font::caption1(), Color::textTertiary(), this);
    for (TextLabel* label : { name_, id }) {
        // The Ignored horizontal policy lets the row narrow the labels below their text width
        // instead of widening to fit.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(label);
    }
    row->addLayout(texts, 1);
    switch_ = new SwitchToggle(this);
    // The switch is named after the application for assistive technology.
    switch_->setAccessibleName(QString::fromStdString(directory.name(bundleID)));
    connect(switch_, &QAbstractButton::clicked, this, [this](bool on) { emit flipped(bundleID_, on); });
    row->addWidget(switch_);
}

void DuckAppRow::setOn(bool on)
{
    switch_->setChecked(on);
    icon_->setIconOpacity(on ? 1.0 : 0.5);
    update();
}

bool DuckAppRow::isOn() const
{
    return switch_->isChecked();
}

QString DuckAppRow::nameText() const
{
    return name_->fullText();
}

void DuckAppRow::paintEvent(QPaintEvent*)
{
    // A switched-off row paints no background, leaving its labels and dimmed icon on the list's
    // own background.
    if (!isOn())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, Color::cardBG());
}

} // namespace tw
