/*
 * Draws one tile of the focus picker: a 48-point icon centred in a 56-point frame, a muted-speaker
 * symbol when the cell has no bundle ID or a generic app symbol when no pixmap was made, and the
 * name elided underneath. Selection adds a ring and a check badge; a 16-point remove button on
 * that same corner shows only while hovered, removable and unselected, and Delete or Backspace
 * removes under the same flags. Every state change goes through refreshChrome, which also rewrites
 * tooltip and accessible texts, and selection changes are announced to assistive technology.
 */
#include "Tonewarden/mainwindow/FocusAppCell.h"

#include "Tonewarden/design/AccessibleFactory.h"
#include "Tonewarden/design/AppIcon.h"
#include "Tonewarden/design/PressableAccessible.h"
#include "Tonewarden/design/ToolTipText.h"
#include "Tonewarden/mainwindow/CanvasText.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/StyledButton.h"
#include "Tonewarden/design/Symbol.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace tw {

namespace {

// The cell is wider than the frame so names get 70 points; the frame is centred with (70−56)/2 = 7
// points on each side.
constexpr qreal cellWidth = 70;
constexpr qreal tileFrame = 56;
constexpr qreal iconEdge = 48;
constexpr qreal nameGap = 6;
constexpr qreal hoverScaleFactor = 1.04;

// The badge and the remove button sit on the frame's top-trailing corner (+18, -18 from its centre).
QPointF badgeCenter(qreal left)
{
    // For left 7: x = 7+28+18 = 53 and y = 28−18 = 10, 18 points right of and above the frame
    // centre (35, 28).
    return { left + tileFrame / 2 + 18, tileFrame / 2 - 18 };
}

QFont nameFont(bool selected)
{
    QFont font = Font::caption1();
    font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    return font;
}

// The remove button's drawing: a red disc with a white "xmark".
ButtonLabel removeLabel()
{
    ButtonLabel label;
    label.glyph = { QSizeF(16, 16), [](QPainter& painter, const QRectF& box, const QColor&) {
                       painter.setRenderHint(QPainter::Antialiasing);
                       painter.setPen(Qt::NoPen);
                       painter.setBrush(Color::brandRed());
                       painter.drawEllipse(box);
                       Symbol::paintCentered(painter, box.center(), 8, "xmark", Qt::white);
                   } };
    return label;
}

// Draws only the label's glyph at its own size with no background, so the remove button is just
// the red disc.
class BareButtonStyle final : public ButtonStyle {
public:
    QSizeF bodySize(const ButtonLabel& label) const override { return label.glyph.size; }
    void paint(QPainter& painter, const QRectF& body, const ButtonLabel& label, qreal) const override
    {
        label.glyph.paint(painter, body, Qt::white);
    }
    QFont labelFont() const override { return Font::caption1(); }
    QColor labelColor() const override { return Qt::white; }
};

// A tile as assistive technology reads it: a button, selectable, selected while it is the pick.
class FocusAppCellAccessible final : public PressableAccessible {
public:
    explicit FocusAppCellAccessible(FocusAppCell* cell)
        : PressableAccessible(cell)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = PressableAccessible::state();
        state.selectable = true;
        // Reads the selection at query time, so it is current after each setState.
        state.selected = static_cast<FocusAppCell*>(widget())->isSelected();
        return state;
    }
};

} // namespace

FocusAppCell::FocusAppCell(std::optional<std::string> bundleID, const QString& name,
    const std::optional<IconRef>& icon, QWidget* parent)
    : TileButton(parent), bundleID_(std::move(bundleID)), name_(name)
{
    provideAccessible<FocusAppCell, FocusAppCellAccessible>();
    if (bundleID_)
        icon_ = AppIcon::pixmap(icon, int(iconEdge), 2.0);
    remove_ = new StyledButton(std::make_unique<BareButtonStyle>(), removeLabel(), this);
    remove_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    remove_->setToolTip("Remove from focus picker");
    remove_->setAccessibleName("Remove " + name_ + " from focus picker");
    remove_->setFixedSize(16, 16);
    const QPointF center = badgeCenter((cellWidth - tileFrame) / 2);
    // The centre (53, 10) minus half the 16-point size puts the button at (45, 2).
    remove_->move(int(center.x() - 8), int(center.y() - 8));
    remove_->hide();
    connect(remove_, &QAbstractButton::clicked, this, &FocusAppCell::removeRequested);
    setFixedSize(sizeHint());
    setHoverScale(hoverScaleFactor, Motion::spring(0.2));
    refreshChrome();
}

void FocusAppCell::setState(bool isSelected, bool canRemove)
{
    // Nothing is redrawn or announced when neither flag changes.
    if (selected_ == isSelected && canRemove_ == canRemove)
        return;
    const bool selectionChanged = selected_ != isSelected;
    selected_ = isSelected;
    canRemove_ = canRemove;
    refreshChrome();
    // Only selection changes are announced, and only while an accessibility client is active; the
    // event marks just the selected flag as changed.
    if (selectionChanged && QAccessible::isActive()) {
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

bool FocusAppCell::showsRemoveButton() const
{
    return !remove_->isHidden();
}

QSize FocusAppCell::sizeHint() const
{
    // Measured with the selected, demi-bold font so the height does not depend on the weight
    // drawn; e.g. a 15-point text height gives 56+6+15 = 77.
    const int text = QFontMetrics(nameFont(true)).height();
    return QSize(int(cellWidth), int(tileFrame + nameGap) + text);
}

void FocusAppCell::hoverChanged()
{
    refreshChrome();
}

void FocusAppCell::refreshChrome()
{
    // The button shows only when removal is allowed, the cell is not the pick and the pointer is
    // over it; hoverChanged calls this so it follows the pointer.
    remove_->setVisible(canRemove_ && !selected_ && isHovering());
    ToolTipText::set(*this, selected_ ? QString::fromUtf8("Selected \u2014 click to clear")
                                      : "Keep " + name_ + " playing during focus");
    setAccessibleName(name_);
    setAccessibleDescription(selected_ ? QStringLiteral("Press to clear")
                                       : "Keep " + name_ + " playing during focus" + (canRemove_ ? "; Delete removes it" : ""));
    update();
}

void FocusAppCell::keyPressEvent(QKeyEvent* event)
{
    // Delete and Backspace remove under the button's flags without needing hover; other keys go to
    // TileButton.
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && canRemove_ && !selected_) {
        emit removeRequested();
        return;
    }
    TileButton::keyPressEvent(event);
}

QPainterPath FocusAppCell::focusOutline() const
{
    const QPointF center(cellWidth / 2, tileFrame / 2);
    QPainterPath outline;
    // A 54-point rounded square about the frame centre (35, 28): inside the 56-point frame and
    // outside the 50-point selection ring.
    outline.addRoundedRect(QRectF(center.x() - 27, center.y() - 27, 54, 54), 12, 12);
    return outline;
}

void FocusAppCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal left = (cellWidth - tileFrame) / 2;
    const QRectF frame(left, 0, tileFrame, tileFrame);
    // Hovering enlarges the tile a little about its centre.
    if (qreal scale = hoverScale(); scale != 1) {
        painter.translate(frame.center());
        painter.scale(scale, scale);
        painter.translate(-frame.center());
    }
    const QRectF iconBox(frame.center().x() - iconEdge / 2, frame.center().y() - iconEdge / 2, iconEdge, iconEdge);
    QPainterPath shape;
    shape.addRoundedRect(iconBox, 10, 10);
    if (!bundleID_) {
        painter.fillPath(shape, Color::cardBG());
        QPainterPath outline;
        outline.addRoundedRect(iconBox.adjusted(0.5, 0.5, -0.5, -0.5), 9.5, 9.5);
        painter.setPen(QPen(Color::cardStroke(), 1));
        painter.drawPath(outline);
        Symbol::paintCentered(painter, iconBox.center(), 18, "speaker.slash", Color::textSecondary());
    } else if (!icon_.isNull()) {
        painter.save();
        painter.setClipPath(shape);
        // Clipping to the rounded shape gives the pixmap the same 10-point corners as the
        // placeholders.
        painter.drawPixmap(iconBox, icon_, QRectF(icon_.rect()));
        painter.restore();
    } else {
        painter.fillPath(shape, Color::at(Color::brandSage(), 0.14));
        Symbol::paintCentered(painter, iconBox.center(), 18, "app.fill", Color::brandSage());
    }
    if (selected_) {
        const QRectF ring(frame.center().x() - 25, frame.center().y() - 25, 50, 50);
        QPainterPath ringPath;
        ringPath.addRoundedRect(ring, 11, 11);
        painter.setPen(QPen(Color::brandSage(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(ringPath);
        const QPointF badge = badgeCenter(left);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Color::brandSage());
        painter.drawEllipse(badge, 8, 8);
        Symbol::paintCentered(painter, badge, 9, "checkmark", Qt::white);
    }
    // The transform is reset so the name under the tile is never scaled by hover.
    painter.resetTransform();
    painter.setFont(nameFont(selected_));
    painter.setPen(selected_ ? Color::brandSage() : Color::textTertiary());
    const QRectF textBox(0, tileFrame + nameGap, cellWidth, height() - tileFrame - nameGap);
    // Elided to the full 70-point cell width, not the 56-point frame.
    const QString shown = QFontMetrics(painter.font()).elidedText(name_, Qt::ElideRight, int(cellWidth));
    painter.drawText(textBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, shown);
}

} // namespace tw
