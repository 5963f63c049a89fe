/*
 * A Transition runs from 0 to 1 for the widget's way in and back to 0 for its way out. While it
 * runs, each value goes into an AppearanceEffect as opacity and upward offset. When it settles,
 * the effect is removed and, at 0, the widget is hidden and the gone callback runs.
 */
#include "Tonewarden/design/Appearance.h"

#include <QPainter>
#include <QWidget>

namespace tw {

Appearance::Appearance(QWidget* widget, bool shown, qreal slide)
    : QObject(widget)
    , widget_(widget)
    , slide_(slide)
    , progress_(new Transition(widget, shown ? 1 : 0))
{
    widget_->setVisible(shown);
    connect(progress_, &Transition::valueChanged, this, &Appearance::apply);
    connect(progress_, &Transition::settled, this, &Appearance::settle);
}

void Appearance::setShown(bool shown, const Motion& motion)
{
    qreal target = shown ? 1 : 0;
    if (progress_->target() == target)
        return;
    // The widget is shown before the fade starts so the effect has something to draw; hiding waits
    // for settle().
    if (shown)
        widget_->show();
    progress_->setTarget(target, motion);
}

void Appearance::apply(qreal progress)
{
    if (!progress_->isRunning())
        return; // a jump: settle() finishes it
    auto* effect = qobject_cast<AppearanceEffect*>(widget_->graphicsEffect());
    if (!effect) {
        effect = new AppearanceEffect(widget_);
        widget_->setGraphicsEffect(effect);
    }
    // At progress 0.25 with a slide of 12, the widget is drawn at quarter opacity, 9 points above
    // its place.
    effect->set(progress, (1 - progress) * slide_);
}

void Appearance::settle(qreal progress)
{
    if (qobject_cast<AppearanceEffect*>(widget_->graphicsEffect()))
        widget_->setGraphicsEffect(nullptr);
    if (progress > 0)
        return;
    widget_->hide();
    if (onGone_)
        onGone_();
}

void AppearanceEffect::set(qreal opacity, qreal offset)
{
    if (opacity == opacity_ && offset == offset_)
        return;
    opacity_ = opacity;
    offset_ = offset;
    update();
}

void AppearanceEffect::draw(QPainter* painter)
{
    if (opacity_ <= 0)
        return;
    QPoint origin;
    QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &origin, QGraphicsEffect::NoPad);
    painter->save();
    painter->setClipRect(sourceBoundingRect(Qt::LogicalCoordinates), Qt::IntersectClip);
    painter->setOpacity(painter->opacity() * opacity_);
    painter->drawPixmap(QPointF(origin) - QPointF(0, offset_), pixmap);
    painter->restore();
}

} // namespace tw
