#include "Tonewarden/shell/PullDownButton.h"

#include "Tonewarden/design/SubtleIconButtonStyle.h"
#include "Tonewarden/design/Symbol.h"
#include "Tonewarden/design/ToolTipText.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace tw {

namespace {
    // The label is always drawn in its own font and colour; the style only lays it out.
    const ButtonStyle& layoutStyle()
    {
        static const SubtleIconButtonStyle style;
        return style;
    }
}

PullDownButton::PullDownButton(ButtonLabel label, Populate populate, QWidget* parent)
    : QWidget(parent)
    , label_(std::move(label))
    , populate_(std::move(populate))
    , menu_(new QMenu(this))
{
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    refreshHelp();
}

void PullDownButton::setLabel(ButtonLabel label)
{
    if (label.looksLike(label_))
        return;
    label_ = std::move(label);
    refreshHelp();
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
    refreshHelp();
    updateGeometry();
    update();
}

QMenu* PullDownButton::rebuildMenu()
{
    menu_->clear();
    if (populate_)
        populate_(*menu_);
    return menu_;
}

QSize PullDownButton::sizeHint() const
{
    QSizeF content = layoutStyle().contentSize(label_);
    qreal trailing = trailingSymbol_.isEmpty() ? 0 : trailingSize_ + trailingSpacing_;
    return QSize(int(std::ceil(content.width() + trailing)), int(std::ceil(std::max(content.height(), trailingSize_))));
}

QSize PullDownButton::minimumSizeHint() const
{
    QSize hint = sizeHint();
    if (label_.text.isEmpty())
        return hint;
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
        qreal excess = content.width() - room;
        QFontMetricsF metrics(shown.font ? *shown.font : style.labelFont());
        qreal textRoom = metrics.horizontalAdvance(shown.text) - excess;
        shown.text = metrics.elidedText(shown.text, Qt::ElideRight, std::max<qreal>(textRoom, 0));
    }
    return shown;
}

// Only a button with text has help of its own; an icon's tooltip is its owner's.
void PullDownButton::refreshHelp()
{
    if (label_.text.isEmpty())
        return;
    bool cut = width() > 0 && shownLabel().text != label_.text;
    ToolTipText::set(*this, cut ? label_.text : QString());
    if (accessibleName() != label_.text)
        setAccessibleName(label_.text);
}

void PullDownButton::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refreshHelp();
}

void PullDownButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ButtonLabel shown = shownLabel();
    const ButtonStyle& style = layoutStyle();
    QSizeF content = style.contentSize(shown);
    qreal trailing = trailingSymbol_.isEmpty() ? 0 : trailingSize_ + trailingSpacing_;
    QRectF area = rect();
    if (alignment_ & Qt::AlignLeft)
        area.setWidth(content.width() + trailing);
    area.setWidth(std::max<qreal>(area.width() - trailing, 0));
    style.paintContent(painter, area, shown);
    if (!trailingSymbol_.isEmpty()) {
        qreal x = area.center().x() + content.width() / 2 + trailingSpacing_ + trailingSize_ / 2;
        Symbol::paintCentered(painter, QPointF(x, area.center().y()), trailingSize_, trailingSymbol_, trailingColor_);
    }
}

void PullDownButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    rebuildMenu();
    emit menuShown();
    menu_->popup(mapToGlobal(QPoint(0, height() + 2)));
}

} // namespace tw
