/*
 * Draws a ring gauge. paintEvent strokes a full circle as the track, then an arc from 12 o'clock
 * whose length comes from the Transition's current value, not from progress_ itself. setProgress
 * clamps the target through arcFraction and hands it to that Transition, with a spring only while
 * animate_ is set. The colour, gradient and width setters repaint only when the value really
 * changes. A centre widget sits in a zero-margin vertical layout, so it is centred on the same
 * rectangle the ring is.
 */
#include "Tonewarden/design/RingProgress.h"

#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/Transition.h"

#include <QConicalGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace tw {

RingProgress::RingProgress(QWidget* parent)
    : QWidget(parent)
    , track_(Color::white(0.08))
    , fill_(Color::brandSage())
    , arc_(new Transition(this, arcFraction(0)))
    , layout_(new QVBoxLayout(this))
{
    layout_->setContentsMargins(0, 0, 0, 0);
}

double RingProgress::arcFraction(double progress)
{
    // Examples: -0.5 gives 0.001, 0.4 stays 0.4, and 1.7 gives 1.0.
    return std::max(0.001, std::min(progress, 1.0));
}

double RingProgress::displayedFraction() const
{
    return arc_->value();
}

void RingProgress::setProgress(double progress)
{
    // The raw value is kept as given; only the drawn arc is clamped.
    progress_ = progress;
    // setAnimate only affects the next call here, not a move already under way.
    arc_->setTarget(arcFraction(progress), animate_ ? Motion::spring(0.6) : Motion::none());
}

void RingProgress::setTrackColor(const QColor& color)
{
    if (color == track_)
        return;
    track_ = color;
    update();
}

void RingProgress::setFillColor(const QColor& color)
{
    if (color == fill_)
        return;
    fill_ = color;
    update();
}

void RingProgress::setUseGradient(bool useGradient)
{
    if (useGradient == useGradient_)
        return;
    useGradient_ = useGradient;
    update();
}

void RingProgress::setLineWidth(qreal lineWidth)
{
    if (lineWidth == lineWidth_)
        return;
    lineWidth_ = lineWidth;
    update();
}

void RingProgress::setAnimate(bool animate)
{
    animate_ = animate;
}

void RingProgress::setCenter(QWidget* center)
{
    if (center_)
        delete center_;
    center_ = center;
    if (center_)
        layout_->addWidget(center_, 0, Qt::AlignCenter);
}

QSize RingProgress::sizeHint() const
{
    return QSize(64, 64);
}

void RingProgress::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is centred on the circle, so subtracting one full line width leaves half a stroke
    // of room on each side. For example, a 64x80 widget with width 6 gives a 58-point circle whose
    // outer edge reaches 64.
    qreal diameter = std::min(width(), height()) - lineWidth_;
    // If the stroke is wider than the widget, nothing is drawn.
    if (diameter <= 0)
        return;
    QRectF circle(0, 0, diameter, diameter);
    circle.moveCenter(QRectF(rect()).center());

    QPen trackPen(track_, lineWidth_, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    trackPen.setMiterLimit(10);
    painter.setPen(trackPen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);

    QBrush arcBrush(fill_);
    if (useGradient_) {
        // Sage to mint and back once around, starting at the top; symmetric, so the
        // gradient's own counter-clockwise direction does not matter.
        QConicalGradient gradient(circle.center(), 90);
        gradient.setColorAt(0, Color::brandSage());
        gradient.setColorAt(0.5, Color::brandMint());
        gradient.setColorAt(1, Color::brandSage());
        arcBrush = QBrush(gradient);
    }
    // Round caps are what turn the 0.001 minimum arc into a visible dot the width of the stroke.
    QPen arcPen(arcBrush, lineWidth_, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    arcPen.setMiterLimit(10);
    painter.setPen(arcPen);
    // From 12 o'clock, clockwise (Qt's angles run counter-clockwise).
    double fraction = std::clamp(displayedFraction(), 0.0, 1.0);
    QPainterPath arc;
    arc.arcMoveTo(circle, 90);
    // A negative sweep runs clockwise. For example, 0.25 sweeps -90 degrees and ends at 3 o'clock.
    arc.arcTo(circle, 90, -fraction * 360);
    painter.drawPath(arc);
}

} // namespace tw
