/*
 * Paints one clickable tab row from fixed insets. The badge sits at the leading edge, while the
 * trailing edge holds an arrow slot and, for an active tab, the capsule mark. The title is elided
 * into whatever space is left. titleRect repeats paintEvent's trailing-edge arithmetic so the
 * drawn title and the mark never overlap. Hover drives a Transition that hoverChanged retargets,
 * and paintEvent reads its value for the background fill and the arrow's opacity.
 */
#include "Tonewarden/shell/TabRow.h"

#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/Symbol.h"
#include "Tonewarden/design/Transition.h"
#include "Tonewarden/shell/TabListing.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tw {

namespace {
    constexpr qreal insetX = 10;
    constexpr qreal insetY = 5;
    constexpr qreal badgeSide = 16;
    constexpr qreal gap = 8;
    constexpr qreal arrowSize = 9;
    constexpr qreal markInsetX = 6;
    constexpr qreal markInsetY = 2;

    // One font both measures and draws the mark, so the capsule fits its text.
    QFont markFont() { return Font::system(9, Font::Weight::medium); }

    qreal markWidth()
    {
        return QFontMetricsF(markFont()).horizontalAdvance(TabListing::activeMark()) + 2 * markInsetX;
    }
}

TabRow::TabRow(const BrowserTab& tab, std::function<void()> onClick, QWidget* parent)
    : TileButton(parent)
    , tab_(tab)
    , hover_(new Transition(this, 0))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    TabListing::setRowHelp(*this, tab_);
    // The callback is moved into the connection; a null one turns clicks into no-ops.
    connect(this, &QAbstractButton::clicked, this, [onClick = std::move(onClick)] {
        if (onClick)
            onClick();
    });
}

void TabRow::setTab(const BrowserTab& tab)
{
    if (tab == tab_)
        return;
    tab_ = tab;
    TabListing::setRowHelp(*this, tab_);
    update();
}

QSize TabRow::sizeHint() const
{
    // Height is the taller of the badge and a caption line, plus both vertical insets, rounded up:
    // a 15.2 line gives ceil(16 + 10) = 26.
    qreal height = std::max(badgeSide, QFontMetricsF(Font::caption1()).height());
    return QSize(240, int(std::ceil(height + 2 * insetY)));
}

QSize TabRow::minimumSizeHint() const { return QSize(80, sizeHint().height()); }

qreal TabRow::hoverAmount() const { return hover_->value(); }

void TabRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF bounds = rect();
    qreal hover = hover_->value();
    // With hover at 0 no fill is drawn, so the row stays transparent.
    if (hover > 0) {
        QPainterPath background;
        background.addRoundedRect(bounds, 6, 6);
        painter.fillPath(background, Color::at(Color::cardBGHover(), hover));
    }
    QRectF area = bounds.adjusted(insetX, insetY, -insetX, -insetY);
    qreal centerY = area.center().y();

    QRectF badge(area.left(), centerY - badgeSide / 2, badgeSide, badgeSide);
    TabListing::paintBadge(painter, badge, TabListing::hostLetter(tab_.urlString), tab_.isActive, 4, 9);

    // From the trailing edge: the arrow (its space kept while hidden), then the active mark.
    qreal right = area.right();
    if (hover > 0) {
        painter.save();
        painter.setOpacity(hover);
        Symbol::paintCentered(painter, QPointF(right - arrowSize / 2, centerY), arrowSize, "arrow.up.right",
            Color::textTertiary());
        painter.restore();
    }
    // The arrow's width and a gap are reserved even at hover 0, so the mark and title do not shift
    // as the arrow fades in.
    right -= arrowSize + gap;
    if (tab_.isActive) {
        QFontMetricsF metrics(markFont());
        QString mark = TabListing::activeMark();
        qreal width = markWidth();
        qreal height = metrics.height() + 2 * markInsetY;
        QRectF capsule(right - width, centerY - height / 2, width, height);
        QPainterPath shape;
        // A corner radius of half the height makes the capsule's ends fully round.
        shape.addRoundedRect(capsule, height / 2, height / 2);
        painter.fillPath(shape, Color::at(Color::brandSage(), 0.12));
        painter.setFont(markFont());
        painter.setPen(Color::brandSage());
        painter.drawText(capsule, Qt::AlignCenter | Qt::TextSingleLine, mark);
    }

    QRectF title = titleRect();
    painter.setFont(Font::caption1());
    painter.setPen(tab_.isActive ? Color::textPrimary() : Color::textSecondary());
    // The title is elided to titleRect's width, which already leaves out the badge, the arrow slot
    // and any mark.
    painter.drawText(title.adjusted(0, 0, 1, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        TabListing::shownTitle(tab_, Font::caption1(), title.width()));
}

// Between the badge and what the trailing edge holds: the arrow's space, then the active mark.
QRectF TabRow::titleRect() const
{
    QRectF area = QRectF(rect()).adjusted(insetX, insetY, -insetX, -insetY);
    qreal right = area.right() - arrowSize - gap;
    if (tab_.isActive)
        right -= markWidth() + gap;
    qreal left = area.left() + badgeSide + gap;
    // Clamped at 0, so a very narrow row yields an empty title rectangle instead of a negative
    // width.
    return QRectF(left, area.top(), std::max<qreal>(right - left, 0), area.height());
}

void TabRow::hoverChanged()
{
    hover_->setTarget(isHovering() ? 1 : 0, Motion::easeOut(0.12));
}

// The hover's background.
QPainterPath TabRow::focusOutline() const
{
    QPainterPath outline;
    // Inset by 0.75 on each side, with the same 6-unit corners as the hover fill, so the outline
    // stays inside the row.
    outline.addRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
    return outline;
}

} // namespace tw
