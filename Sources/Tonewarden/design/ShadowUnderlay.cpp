#include "Tonewarden/design/ShadowUnderlay.h"

#include "Tonewarden/design/Blur.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>

#include <cmath>

namespace tw {

ShadowUnderlay::ShadowUnderlay(QWidget* owner, const ShadowStyle& resting,
    std::function<QPainterPath(const QSizeF&)> shape)
    : QWidget(nullptr)
    , owner_(owner)
    , resting_(resting)
    , shape_(std::move(shape))
    , margins_(reach(resting))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    connect(owner, &QObject::destroyed, this, &QObject::deleteLater);
    watchAncestors();
    follow();
}

QWidget* ShadowUnderlay::host() const
{
    // Up to the content of the nearest scroll area, or the window.
    QWidget* widget = owner_->parentWidget();
    while (widget && widget->parentWidget() && !widget->isWindow()
        && !qobject_cast<QAbstractScrollArea*>(widget->parentWidget()->parentWidget()))
        widget = widget->parentWidget();
    return widget;
}

void ShadowUnderlay::watchAncestors()
{
    for (const QPointer<QWidget>& widget : watched_)
        if (widget)
            widget->removeEventFilter(this);
    watched_.clear();
    // The host too: when it is put into a scroll area or a window later, the shadow moves up.
    QWidget* top = host();
    for (QWidget* widget = owner_; widget; widget = widget->parentWidget()) {
        widget->installEventFilter(this);
        watched_.emplace_back(widget);
        if (widget == top)
            break;
    }
}

void ShadowUnderlay::reshape()
{
    renderedFor_ = QSize();
    update();
}

QMargins ShadowUnderlay::reach(const ShadowStyle& style)
{
    // The blur spreads like a Gaussian of half the radius: three deviations hold it all.
    int spread = int(std::ceil(style.radius * 1.5)) + 1;
    int down = int(std::ceil(std::abs(style.y)));
    return style.y >= 0 ? QMargins(spread, spread, spread, spread + down)
                        : QMargins(spread, spread + down, spread, spread);
}

void ShadowUnderlay::setRaisedStyle(const ShadowStyle& raised)
{
    raisedStyle_ = raised;
    hasRaisedStyle_ = true;
    QMargins a = reach(resting_);
    QMargins b = reach(raised);
    margins_ = QMargins(std::max(a.left(), b.left()), std::max(a.top(), b.top()), std::max(a.right(), b.right()),
        std::max(a.bottom(), b.bottom()));
    renderedFor_ = QSize();
    follow();
}

void ShadowUnderlay::setRaised(qreal amount)
{
    if (amount == raised_)
        return;
    raised_ = amount;
    update();
}

bool ShadowUnderlay::eventFilter(QObject* watched, QEvent* event)
{
    // Of the host only its moves to another parent matter; it scrolls without moving us.
    if (watched == parentWidget() && event->type() != QEvent::ParentChange)
        return false;
    switch (event->type()) {
    case QEvent::ParentChange:
        watchAncestors();
        follow();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ZOrderChange:
        follow();
        break;
    default:
        break;
    }
    return false;
}

void ShadowUnderlay::follow()
{
    if (!owner_)
        return;
    QWidget* top = host();
    if (!top)
        return;
    if (parentWidget() != top)
        setParent(top);
    // The owner's branch in the host: the shadow goes just under it.
    QWidget* branch = owner_;
    while (branch->parentWidget() && branch->parentWidget() != top)
        branch = branch->parentWidget();
    QRect area = QRect(owner_->mapTo(top, QPoint(0, 0)), owner_->size()).marginsAdded(margins_);
    if (area != geometry())
        setGeometry(area);
    if (branch != this)
        stackUnder(branch);
    setVisible(owner_->isVisibleTo(top));
}

QImage ShadowUnderlay::render(const ShadowStyle& style) const
{
    qreal ratio = devicePixelRatioF();
    QImage image(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape = shape_(QSizeF(owner_->size())).translated(margins_.left(), margins_.top());
    Blur::drawShadow(painter, shape, style, Blur::Keep::nothing);
    // Only what lies outside the widget shows; inside, the widget draws itself.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillPath(shape, Qt::transparent);
    painter.end();
    // A black shadow is its alpha alone, which an image of alpha only draws as black: a quarter
    // of the memory.
    const QColor colour = style.color;
    if (colour.red() == 0 && colour.green() == 0 && colour.blue() == 0)
        return image.convertToFormat(QImage::Format_Alpha8);
    return image;
}

void ShadowUnderlay::paintEvent(QPaintEvent*)
{
    if (!owner_ || owner_->size().isEmpty())
        return;
    if (renderedFor_ != size()) {
        restingImage_ = render(resting_);
        raisedImage_ = QImage();
        renderedFor_ = size();
    }
    const bool raising = hasRaisedStyle_ && raised_ > 0;
    // The raised shadow is rendered when the widget first lifts: most cards never do.
    if (raising && raisedImage_.isNull())
        raisedImage_ = render(raisedStyle_);
    QPainter painter(this);
    if (!raising || raised_ < 1) {
        painter.setOpacity(raising ? 1 - raised_ : 1);
        painter.drawImage(0, 0, restingImage_);
    }
    if (raising) {
        painter.setOpacity(raised_);
        painter.drawImage(0, 0, raisedImage_);
    }
}

} // namespace tw
