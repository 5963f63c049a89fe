#include "Tonewarden/design/ShadowUnderlay.h"

#include "Tonewarden/design/Blur.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace tw {

ShadowUnderlay::ShadowUnderlay(QWidget* owner, const ShadowStyle& resting,
    std::function<QPainterPath(const QSizeF&)> shape)
    : QWidget(owner->parentWidget())
    , owner_(owner)
    , resting_(resting)
    , shape_(std::move(shape))
    , margins_(reach(resting))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    owner->installEventFilter(this);
    connect(owner, &QObject::destroyed, this, &QObject::deleteLater);
    follow();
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
    if (watched == owner_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
        case QEvent::ZOrderChange:
            follow();
            break;
        default:
            break;
        }
    }
    return false;
}

void ShadowUnderlay::follow()
{
    if (!owner_)
        return;
    if (parentWidget() != owner_->parentWidget()) {
        setParent(owner_->parentWidget());
        if (!parentWidget())
            return;
    }
    if (!parentWidget())
        return;
    QRect area = owner_->geometry().marginsAdded(margins_);
    if (area != geometry())
        setGeometry(area);
    stackUnder(owner_);
    setVisible(!owner_->isHidden());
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
    Blur::drawShadow(painter, shape, style);
    // Only what lies outside the widget shows; inside, the widget draws itself.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillPath(shape, Qt::transparent);
    return image;
}

void ShadowUnderlay::paintEvent(QPaintEvent*)
{
    if (!owner_ || owner_->size().isEmpty())
        return;
    if (renderedFor_ != size()) {
        restingImage_ = render(resting_);
        raisedImage_ = hasRaisedStyle_ ? render(raisedStyle_) : QImage();
        renderedFor_ = size();
    }
    QPainter painter(this);
    if (raised_ < 1 || raisedImage_.isNull()) {
        painter.setOpacity(raisedImage_.isNull() ? 1 : 1 - raised_);
        painter.drawImage(0, 0, restingImage_);
    }
    if (raised_ > 0 && !raisedImage_.isNull()) {
        painter.setOpacity(raised_);
        painter.drawImage(0, 0, raisedImage_);
    }
}

} // namespace tw
