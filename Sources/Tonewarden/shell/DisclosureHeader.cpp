/*
 * Draws and sizes the one-line header of a collapsible list, and reports its expanded state to
 * assistive technology. The two text setters store the new text, rebuild the accessible name, ask
 * the layout for a new size and repaint. setExpanded() moves the turn_ transition toward 0 or 1,
 * and paintEvent() rotates the chevron by 90 degrees times that transition's current value.
 * HeaderAccessible reads isExpanded() each time its state is asked for, so setExpanded() only has
 * to announce which flags changed.
 */
#include "Tonewarden/shell/DisclosureHeader.h"

#include "Tonewarden/design/AccessibleFactory.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/PressableAccessible.h"
#include "Tonewarden/design/Symbol.h"

#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tw {

namespace {

// A button that expands and collapses what follows it.
class HeaderAccessible final : public PressableAccessible {
public:
    explicit HeaderAccessible(DisclosureHeader* header)
        : PressableAccessible(header, QAccessible::Button)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = PressableAccessible::state();
        // Expandable is always set. Exactly one of expanded and collapsed is true, following the
        // header at the moment of the query.
        state.expandable = true;
        state.expanded = header()->isExpanded();
        state.collapsed = !header()->isExpanded();
        return state;
    }

private:
    DisclosureHeader* header() const { return static_cast<DisclosureHeader*>(widget()); }
};

} // namespace

DisclosureHeader::DisclosureHeader(Look look, QWidget* parent)
    : TileButton(parent)
    , look_(std::move(look))
    , turn_(new Transition(this, 0))
{
    provideAccessible<DisclosureHeader, HeaderAccessible>();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DisclosureHeader::setText(const QString& text)
{
    // An unchanged text returns before any relayout or repaint, so repeated refreshes with the
    // same count cost nothing.
    if (text_ == text)
        return;
    text_ = text;
    refreshName();
    // The size hint measures both texts, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void DisclosureHeader::setTrailingText(const QString& text)
{
    if (trailing_ == text)
        return;
    trailing_ = text;
    refreshName();
    updateGeometry();
    update();
}

// Both texts, as they are drawn: the count and, when there is one, the trailing name.
void DisclosureHeader::refreshName()
{
    // For example, text "3 tabs" and trailing "Music" give the name "3 tabs, Music".
    setAccessibleName(trailing_.isEmpty() ? text_ : text_ + QStringLiteral(", ") + trailing_);
}

void DisclosureHeader::setExpanded(bool expanded, const Motion& motion)
{
    // A repeated call neither restarts the turn nor sends another accessibility event.
    if (expanded_ == expanded)
        return;
    expanded_ = expanded;
    turn_->setTarget(expanded ? 1 : 0, motion);
    // The event carries only which flags changed. Both are marked because both flip; their new
    // values come from HeaderAccessible::state().
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

QSize DisclosureHeader::sizeHint() const
{
    QFontMetricsF text(look_.textFont);
    QFontMetricsF trailing(look_.trailingFont);
    // With the defaults (chevron 9, spacing 6), a 40-wide text gives 55, and a 30-wide trailing
    // text makes it 91, before margins.
    qreal width = look_.chevronSize + look_.spacing + text.horizontalAdvance(text_);
    if (!trailing_.isEmpty())
        width += look_.spacing + trailing.horizontalAdvance(trailing_);
    // The height is the tallest of the chevron, the text line and, only when there is one, the
    // trailing line.
    qreal height = std::max({ look_.chevronSize, text.height(), trailing_.isEmpty() ? 0.0 : trailing.height() });
    QMargins m = contentsMargins();
    // Fractional sizes round up, e.g. 90.2 becomes 91, so the texts are never cut by rounding.
    return QSize(int(std::ceil(width)) + m.left() + m.right(), int(std::ceil(height)) + m.top() + m.bottom());
}

QSize DisclosureHeader::minimumSizeHint() const
{
    // A zero minimum width lets the layout squeeze the header; paintEvent() then elides the main
    // text to fit.
    return QSize(0, sizeHint().height());
}

void DisclosureHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF area = contentsRect();
    qreal centerY = area.center().y();

    QPointF chevron(area.left() + look_.chevronSize / 2, centerY);
    // The rotation happens about the chevron's centre and is undone by restore(), so it never
    // reaches the texts.
    painter.save();
    painter.translate(chevron);
    // A value of 0 draws the chevron at 0°, pointing right, 0.5 at 45° and 1 at 90°, pointing
    // down.
    painter.rotate(90 * turn_->value());
    Symbol::paintCentered(painter, QPointF(0, 0), look_.chevronSize, "chevron.right", Color::textTertiary());
    painter.restore();

    qreal x = area.left() + look_.chevronSize + look_.spacing;
    qreal trailingWidth = 0;
    // The trailing text is drawn first and is never elided, so its width is known before the main
    // text is fitted into what is left.
    if (!trailing_.isEmpty()) {
        QFontMetricsF metrics(look_.trailingFont);
        trailingWidth = metrics.horizontalAdvance(trailing_);
        painter.setFont(look_.trailingFont);
        painter.setPen(look_.trailingColor);
        QRectF box(area.right() - trailingWidth, area.top(), trailingWidth + 1, area.height());
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, trailing_);
        // Adding the spacing keeps the main text one spacing clear of the trailing text.
        trailingWidth += look_.spacing;
    }
    QFontMetricsF metrics(look_.textFont);
    // The room is clamped at zero when the trailing text takes the whole width.
    qreal room = std::max<qreal>(area.right() - trailingWidth - x, 0);
    painter.setFont(look_.textFont);
    painter.setPen(look_.textColor);
    // A text 80 wide in 50 of room is cut at the right with an ellipsis.
    painter.drawText(QRectF(x, area.top(), room + 1, area.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        metrics.elidedText(text_, Qt::ElideRight, room));
}

bool DisclosureHeader::hitButton(const QPoint& position) const
{
    return contentsRect().contains(position);
}

// Around the click target, a little into the margins.
QPainterPath DisclosureHeader::focusOutline() const
{
    // The 0.75 inset keeps the outline inside the widget's own edges.
    const QRectF bounds = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath outline;
    // The click area grows by 4 on each side and 2 above and below, then is cut to the inset
    // bounds, so thin margins cannot push the outline outside the widget; the corner radius is 4.
    outline.addRoundedRect(QRectF(contentsRect()).adjusted(-4, -2, 4, 2).intersected(bounds), 4, 4);
    return outline;
}

} // namespace tw
