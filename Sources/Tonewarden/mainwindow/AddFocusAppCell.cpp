/*
 * Draws the focus chooser's add tile by hand: a fixed-size cell whose upper square holds a dashed
 * rounded box with a plus, with the caption in the strip below. One square frame, centred across
 * the cell's width, drives the size hint, the focus outline and the painting, so the three stay
 * aligned. Hover state and hover scale come from TileButton; they change the colours and scale the
 * box, never the caption.
 */
#include "Tonewarden/mainwindow/AddFocusAppCell.h"

#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/Symbol.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace tw {

namespace {

// The 56-wide frame is centred in this 70-wide cell, so its left edge sits at (70 − 56) / 2 = 7.
constexpr qreal cellWidth = 70;
constexpr qreal tileFrame = 56;
constexpr qreal boxSize = 48;
constexpr qreal nameGap = 6;

} // namespace

AddFocusAppCell::AddFocusAppCell(QWidget* parent)
    : TileButton(parent)
{
    setToolTip("Add an app from your Applications folder");
    setAccessibleName("Add app");
    setAccessibleDescription("Add an app from your Applications folder");
    setFixedSize(sizeHint());
    setHoverScale(1.04, Motion::spring(0.2));
}

QSize AddFocusAppCell::sizeHint() const
{
    // The height is the frame, the gap and one caption line. For example, a 16-pixel caption line
    // gives 56 + 6 + 16 = 78.
    return QSize(int(cellWidth), int(tileFrame + nameGap) + QFontMetrics(Font::caption1()).height());
}

QPainterPath AddFocusAppCell::focusOutline() const
{
    const QRectF frame((cellWidth - tileFrame) / 2, 0, tileFrame, tileFrame);
    QPainterPath outline;
    // The outline sits one unit inside the 56 frame, a 54 square with radius 11, so it traces the
    // tile rather than the whole cell.
    outline.addRoundedRect(frame.adjusted(1, 1, -1, -1), 11, 11);
    return outline;
}

void AddFocusAppCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame((cellWidth - tileFrame) / 2, 0, tileFrame, tileFrame);
    // The scale pivots on the frame's centre, so the box grows in place instead of drifting toward
    // the top-left corner.
    if (qreal scale = hoverScale(); scale != 1) {
        painter.translate(frame.center());
        painter.scale(scale, scale);
        painter.translate(-frame.center());
    }
    // (56 − 48) / 2 + 0.6 = 4.6. The 1.2-wide pen is centred on the path, so half its width (0.6)
    // falls outward and its outer edge lands on the 48 box.
    const qreal inset = (tileFrame - boxSize) / 2 + 0.6; // the stroke lies inside the 48-point box
    QPainterPath box;
    box.addRoundedRect(frame.adjusted(inset, inset, -inset, -inset), 9.4, 9.4);
    QPen pen(isHovering() ? Color::at(Color::brandSage(), 0.6) : Color::cardStroke(), 1.2);
    // Qt measures dash lengths in pen widths, so 4 / 1.2 widths × 1.2 gives dashes and gaps of 4
    // units each.
    pen.setDashPattern({ 4 / 1.2, 4 / 1.2 });
    painter.setPen(pen);
    painter.drawPath(box);
    Symbol::paintCentered(painter, frame.center(), 18, "plus", isHovering() ? Color::brandSage() : Color::textSecondary());
    // The transform is dropped before the caption so the text is never scaled with the hovered
    // box.
    painter.resetTransform();
    painter.setFont(Font::caption1());
    painter.setPen(isHovering() ? Color::brandSage() : Color::textTertiary());
    painter.drawText(QRectF(0, tileFrame + nameGap, cellWidth, height() - tileFrame - nameGap),
        Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, "Add app");
}

} // namespace tw
