/*
 * Paints a menu button without chrome: a label laid out by one shared style, shortened to the
 * width, and an optional trailing symbol after it. A click, or Space, Return, Enter or Down,
 * empties the menu, refills it through the populate callback and pops it up under the button. The
 * whole text shows as a tooltip only when the shown text was cut. An accessible wrapper presents
 * the button as a menu button whose show-menu and press actions both open it.
 */
#include "Tonewarden/shell/PullDownButton.h"

#include "Tonewarden/design/AccessibleFactory.h"
#include "Tonewarden/design/ControlAccessible.h"
#include "Tonewarden/design/ChoiceMenu.h"
#include "Tonewarden/design/FocusRing.h"
#include "Tonewarden/design/SubtleIconButtonStyle.h"
#include "Tonewarden/design/Symbol.h"
#include "Tonewarden/design/ToolTipText.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tw {

namespace {
    // The label is always drawn in its own font and colour; the style only lays it out.
    const ButtonStyle& layoutStyle()
    {
        // A function-local static builds the style once, on first use, and every button shares it.
        static const SubtleIconButtonStyle style;
        return style;
    }

    class PullDownAccessible final : public ControlAccessible {
    public:
        explicit PullDownAccessible(PullDownButton* button)
            : ControlAccessible(button, QAccessible::ButtonMenu)
        {
        }

        QString text(QAccessible::Text kind) const override
        {
            // The label's text is the name only when the caller set no accessible name.
            if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
                return button()->label().text;
            return ControlAccessible::text(kind);
        }

        QStringList actionNames() const override
        {
            // Show-menu and press are listed ahead of the base's own actions.
            return QStringList { showMenuAction(), pressAction() } + ControlAccessible::actionNames();
        }

        void doAction(const QString& name) override
        {
            // Both actions open the menu the same way, through the base's press.
            if (name == showMenuAction() || name == pressAction())
                press([this] { button()->open(); });
            else
                ControlAccessible::doAction(name);
        }

    private:
        PullDownButton* button() const { return static_cast<PullDownButton*>(widget()); }
    };
}

PullDownButton::PullDownButton(ButtonLabel label, Populate populate, QWidget* parent)
    : QWidget(parent)
    , label_(std::move(label))
    , populate_(std::move(populate))
    , menu_(new ChoiceMenu(this))
    , focusRing_(new FocusRing(this))
{
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // TabFocus: Tab gives the button focus, a click does not.
    setFocusPolicy(Qt::TabFocus);
    provideAccessible<PullDownButton, PullDownAccessible>();
}

void PullDownButton::setLabel(ButtonLabel label)
{
    // A label that looks the same is ignored, so it causes no relayout or repaint.
    if (label.looksLike(label_))
        return;
    label_ = std::move(label);
    // The width may change with the text, so the layout is asked again before repainting.
    updateGeometry();
    update();
}

void PullDownButton::setAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

void PullDownButton::setTrailingSymbol(const QString& name, qreal pointSize, const QColor& color, qreal spacing)
{
    trailingSymbol_ = name;
    trailingSize_ = pointSize;
    trailingColor_ = color;
    trailingSpacing_ = spacing;
    updateGeometry();
    update();
}

ChoiceMenu* PullDownButton::rebuildMenu()
{
    menu_->clear();
    // Without a populate callback the menu stays empty after clear.
    if (populate_)
        populate_(*menu_);
    return menu_;
}

QSize PullDownButton::sizeHint() const
{
    QSizeF content = layoutStyle().contentSize(label_);
    // The trailing part counts only when a symbol is set: a 10 pt chevron with 4 pt spacing adds
    // 14.
    qreal trailing = trailingSymbol_.isEmpty() ? 0 : trailingSize_ + trailingSpacing_;
    // The height is the taller of label and symbol; both sizes round up, so 40.2 wide plus 14
    // gives 55.
    return QSize(int(std::ceil(content.width() + trailing)), int(std::ceil(std::max(content.height(), trailingSize_))));
}

QSize PullDownButton::minimumSizeHint() const
{
    QSize hint = sizeHint();
    // An icon-only label cannot be shortened, so its full hint is also its minimum.
    if (label_.text.isEmpty())
        return hint;
    // With text the button may shrink to 24 pixels, or to its natural width if that is narrower,
    // and shownLabel cuts the text to fit.
    return QSize(std::min(hint.width(), 24), hint.height());
}

ButtonLabel PullDownButton::shownLabel() const
{
    ButtonLabel shown = label_;
    const ButtonStyle& style = layoutStyle();
    QSizeF content = style.contentSize(shown);
    qreal trailing = trailingSymbol_.isEmpty() ? 0 : trailingSize_ + trailingSpacing_;
    qreal room = width() - trailing;
    if (content.width() > room && !shown.text.isEmpty()) {
        // The text loses exactly the overflow: content 120 with room 100 gives excess 20, so a
        // text 90 wide must fit 70; a negative room is clamped to 0.
        qreal excess = content.width() - room;
        QFontMetricsF metrics(shown.font ? *shown.font : style.labelFont());
        qreal textRoom = metrics.horizontalAdvance(shown.text) - excess;
        shown.text = metrics.elidedText(shown.text, Qt::ElideRight, std::max<qreal>(textRoom, 0));
    }
    return shown;
}

// A cut label's whole text is shown on demand, as a cut label shows it: it is the button's name
// already. Only a button with text has help of its own; an icon's tooltip is its owner's.
bool PullDownButton::event(QEvent* event)
{
    // The tooltip is answered only for a text label that shownLabel actually shortened; anything
    // else goes on to QWidget.
    if (event->type() == QEvent::ToolTip && !label_.text.isEmpty() && shownLabel().text != label_.text
        && ToolTipText::answer(*this, event, label_.text))
        return true;
    return QWidget::event(event);
}

void PullDownButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ButtonLabel shown = shownLabel();
    const ButtonStyle& style = layoutStyle();
    QSizeF content = style.contentSize(shown);
    qreal trailing = trailingSymbol_.isEmpty() ? 0 : trailingSize_ + trailingSpacing_;
    QRectF area = rect();
    // Left alignment narrows the area to content plus trailing so the label sits at the left;
    // otherwise the area is the whole width.
    if (alignment_ & Qt::AlignLeft)
        area.setWidth(content.width() + trailing);
    // The trailing room is taken off the right of the area, keeping the label clear of the symbol.
    area.setWidth(std::max<qreal>(area.width() - trailing, 0));
    style.paintContent(painter, area, shown);
    if (!trailingSymbol_.isEmpty()) {
        // The symbol's centre lies half the content width right of the area's centre, plus spacing
        // and half the symbol: centre 50, content 40, spacing 4, size 10 gives x = 79.
        qreal x = area.center().x() + content.width() / 2 + trailingSpacing_ + trailingSize_ / 2;
        Symbol::paintCentered(painter, QPointF(x, area.center().y()), trailingSize_, trailingSymbol_, trailingColor_);
    }
    if (focusRing_->isShown()) {
        QPainterPath outline;
        // The ring is inset 0.75 px on each side with 4 px corners.
        outline.addRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
        FocusRing::paint(painter, outline);
    }
}

void PullDownButton::mousePressEvent(QMouseEvent* event)
{
    // Other buttons get QWidget's default handling; the left button opens on press, not release.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    open();
}

void PullDownButton::open()
{
    // The menu is rebuilt on every opening so it shows the state at that moment, and menuShown is
    // emitted before it pops up.
    rebuildMenu();
    emit menuShown();
    menu_->popUpUnder(*this, 2);
}

void PullDownButton::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Down:
        open();
        break;
    default:
        // Other keys go to QWidget, which ignores them so they pass to the parent.
        QWidget::keyPressEvent(event);
    }
}

} // namespace tw
