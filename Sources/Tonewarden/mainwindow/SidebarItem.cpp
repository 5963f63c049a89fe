/*
 * Draws one sidebar row by hand: a rounded background, an icon tile, the title, and an optional
 * count badge on the right. setSelected moves a Transition between 0 and 1. paintEvent reads that
 * value to blend the background, the tile, the icon and title colours and the font weight, so a
 * change of selection springs over several frames. Hover is tracked from enter and leave events.
 * The accessible page tab reports selected_ directly.
 */
#include "Tonewarden/mainwindow/SidebarItem.h"

#include "Tonewarden/design/AccessibleFactory.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/PressableAccessible.h"
#include "Tonewarden/design/Shapes.h"
#include "Tonewarden/design/Symbol.h"
#include "Tonewarden/design/Transition.h"

#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace tw {

namespace {
// Side of the square icon tile; also the smallest content height a row gets.
constexpr qreal tileSize = 22;

// One of the page tabs the sidebar is to assistive technology: the section shown is the
// selected one. The keyboard is as for any button: Tab reaches it, Space or Return shows it.
class SidebarItemAccessible final : public PressableAccessible {
public:
    explicit SidebarItemAccessible(SidebarItem* item)
        : PressableAccessible(item, QAccessible::PageTab)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = PressableAccessible::state();
        state.selectable = true;
        // Reports the selected flag itself, not the animation amount, so assistive technology sees
        // the change at once.
        state.selected = item()->isSelected();
        return state;
    }

private:
    SidebarItem* item() const { return static_cast<SidebarItem*>(widget()); }
};
constexpr qreal horizontalPadding = 8;
constexpr qreal verticalPadding = 5;
constexpr qreal spacing = 10;
} // namespace

SidebarItem::SidebarItem(const QString& title, const QString& icon, const QColor& accent, QWidget* parent)
    : QAbstractButton(parent)
    , title_(title)
    , icon_(icon)
    , accent_(accent)
    , selection_(new Transition(this, 0))
{
    // First: naming the row asks Qt for its interface, which Qt keeps.
    provideAccessible<SidebarItem, SidebarItemAccessible>();
    // Lets the widget get hover events and repaint as the pointer enters or leaves.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(title);
}

void SidebarItem::setSelected(bool selected, bool animated)
{
    // An unchanged state sends no accessibility event and starts no animation.
    if (selected == selected_)
        return;
    selected_ = selected;
    // Marks only the selected flag as changed, so assistive technology rereads that one state.
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    // Only a visible row animates. A hidden row jumps straight to 0 or 1, so it is never
    // mid-spring when it appears.
    if (animated && isVisible())
        selection_->setTarget(selected ? 1 : 0, Motion::spring(0.25));
    else
        selection_->jumpTo(selected ? 1 : 0);
}

qreal SidebarItem::selectionAmount() const
{
    return selection_->value();
}

void SidebarItem::setBadge(std::optional<int> badge)
{
    if (badge == badge_)
        return;
    badge_ = badge;
    update();
}

// Uses the flag and steps at once, while paintEvent blends by the animation amount, so the two
// differ during a spring.
QColor SidebarItem::backgroundColor() const
{
    if (selected_)
        return Color::white(0.04);
    if (hovering_)
        return Color::cardBGHover();
    return Qt::transparent;
}

QFont SidebarItem::titleFont() const
{
    return Font::system(13, selected_ ? Font::Weight::semibold : Font::Weight::medium);
}

namespace {
// The weight switches halfway through the spring: 0.4 draws medium, 0.6 draws semibold.
QFont titleFontAt(qreal selection)
{
    return Font::system(13, selection >= 0.5 ? Font::Weight::semibold : Font::Weight::medium);
}
} // namespace

QSize SidebarItem::sizeHint() const
{
    // Example: with a font height of 16, the height is max(22, 16) + 2 × 5 = 32.
    qreal height = std::max(tileSize, QFontMetricsF(titleFont()).height()) + 2 * verticalPadding;
    return { 184, int(std::ceil(height)) };
}

void SidebarItem::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF area = rect();
    qreal selection = selection_->value();
    QColor unselected = hovering_ ? Color::cardBGHover() : QColor(Qt::transparent);
    // Example: at a selection of 0.5 the fill is halfway between the hover or clear fill and white
    // at 0.04.
    painter.fillPath(Shapes::continuousRect(area, 7), Color::mix(unselected, Color::white(0.04), selection));

    QRectF tile(area.left() + horizontalPadding, area.center().y() - tileSize / 2, tileSize, tileSize);
    // The accent tile is skipped at 0. Its alpha grows with the selection up to 0.18.
    if (selection > 0)
        painter.fillPath(Shapes::continuousRect(tile, 6), Color::at(accent_, 0.18 * selection));
    Symbol::paintCentered(painter, tile.center(), 12, icon_, Color::mix(Color::textSecondary(), accent_, selection));

    qreal right = area.right() - horizontalPadding;
    // The badge capsule is right-aligned, 10 points wider than its text. right then moves to its
    // left edge minus spacing, so the title ends before it.
    if (badge_) {
        QString text = QString::number(*badge_);
        QFont font = Font::captionStrong();
        font.setStyleHint(QFont::Monospace);
        QFontMetricsF metrics(font);
        QRectF capsule(0, 0, metrics.horizontalAdvance(text) + 10, metrics.height() + 2);
        capsule.moveCenter(QPointF(right - capsule.width() / 2, area.center().y()));
        painter.fillPath(Shapes::capsule(capsule), accent_);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(capsule, Qt::AlignCenter, text);
        right = capsule.left() - spacing;
    }

    painter.setFont(titleFontAt(selection));
    painter.setPen(Color::mix(Color::textSecondary(), Color::textPrimary(), selection));
    // The title runs from just past the icon tile to right, which is the badge's left edge when a
    // badge is shown.
    QRectF titleRect(tile.right() + spacing, area.top(), right - tile.right() - spacing, area.height());
    // Cut with an ellipsis to one line of that width.
    painter.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
        QFontMetricsF(painter.font()).elidedText(title_, Qt::ElideRight, titleRect.width()));
}

void SidebarItem::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    hovering_ = true;
    update();
}

void SidebarItem::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    hovering_ = false;
    update();
}

} // namespace tw
