/*
 * Builds a button of a plus tile beside two lines of text. A click asks AppState to add a profile
 * named from the current count, then reports the newest profile's ID through created(). The border
 * is painted here as a dashed rounded rectangle whose colour follows TileButton's hover state.
 */
#include "Tonewarden/mainwindow/AddProfileTile.h"

#include "Tonewarden/mainwindow/CanvasText.h"
#include "Tonewarden/mainwindow/SymbolTile.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/state/AppState.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tw {

AddProfileTile::AddProfileTile(AppState& state, QWidget* parent)
    : TileButton(parent), state_(state)
{
    auto* row = new QHBoxLayout(this);
    const int pad = int(Spacing::m);
    row->setContentsMargins(pad, pad, pad, pad);
    row->setSpacing(int(Spacing::m));
    row->addWidget(new SymbolTile(36, 8,
        { Color::at(Color::brandSage(), 0.1), "plus", 14, Color::brandSage(), std::nullopt }, this));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(CanvasText::label(QStringLiteral("New profile"), Font::cardTitle(), Color::textPrimary(), this));
    texts->addWidget(CanvasText::label(QStringLiteral("Capture the current mixer"), Font::caption1(), Color::textTertiary(), this));
    row->addLayout(texts, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("New profile"));
    setAccessibleDescription(QStringLiteral("Capture the current mixer"));
    connect(this, &QAbstractButton::clicked, this, &AddProfileTile::create);
}

void AddProfileTile::create()
{
    // The count is read before the add, so a list of three profiles gives "Untitled 4".
    const auto count = state_.profiles().size();
    state_.addProfile("Untitled " + std::to_string(count + 1));
    // The ID sent is the last entry after the add. The emptiness check keeps back() from running
    // on an empty list.
    if (!state_.profiles().empty())
        emit created(state_.profiles().back().id);
}

void AddProfileTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-unit inset puts the 1-wide stroke entirely inside the widget, on pixel centres.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Corner::card, Corner::card);
    QPen pen(isHovering() ? Color::at(Color::brandSage(), 0.5) : Color::cardStroke(), 1);
    pen.setDashPattern({ 4, 4 });
    // Flat caps and miter joins keep each dash and gap exactly 4 long, without round ends
    // stretching them.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.drawPath(shape);
}

} // namespace tw
