/*
 * Draws the step indicator. Each dot owns a Transition for its emphasis, which starts at 1 for the
 * current index and at 0 for the others. setCurrent retargets every transition on a spring.
 * paintEvent lays the dots out left to right, widening each dot by its emphasis and cross-fading
 * its flat fill into the brand gradient, so width and colour change together.
 */
#include "Tonewarden/onboarding/ProgressDots.h"

#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/Shapes.h"
#include "Tonewarden/design/Transition.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tw {

namespace {

// Spring response used in setCurrent whenever the current dot changes.
constexpr double dotResponse = 0.3;

} // namespace

ProgressDots::ProgressDots(int current, int total, QWidget* parent)
    : QWidget(parent)
    , current_(current)
    , total_(std::max(0, total))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A current index outside 0 to total - 1 leaves every dot plain.
    for (int i = 0; i < total_; ++i)
        emphasis_.push_back(new Transition(this, i == current_ ? 1 : 0));
}

void ProgressDots::setCurrent(int current)
{
    current_ = current;
    for (int i = 0; i < total_; ++i)
        emphasis_[size_t(i)]->setTarget(i == current_ ? 1 : 0, Motion::spring(dotResponse));
    update();
}

// Example: with current 1, index 0 is done, index 1 is current and index 2 is ahead.
ProgressDots::Dot ProgressDots::kind(int index, int current)
{
    if (index == current)
        return Dot::current;
    return index < current ? Dot::done : Dot::ahead;
}

QSizeF ProgressDots::size(Dot dot)
{
    return QSizeF(dot == Dot::current ? currentWidth : dotSize, dotSize);
}

QColor ProgressDots::fill(Dot dot)
{
    switch (dot) {
    case Dot::done:
        return Color::white(0.35);
    case Dot::ahead:
        return Color::white(0.15);
    case Dot::current:
        break;
    }
    return Color::brandSage();
}

QSize ProgressDots::sizeHint() const
{
    if (total_ == 0)
        return QSize(0, int(dotSize));
    // One wide dot plus round ones, with spacing between them; for a total of 2 this is 22 + 6 + 6
    // = 34 points.
    qreal width = currentWidth + (total_ - 1) * dotSize + (total_ - 1) * spacing;
    return QSize(int(std::ceil(width)), int(dotSize));
}

void ProgressDots::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    qreal x = 0;
    // Centres the row of dots vertically when the widget is taller than a dot.
    qreal top = (height() - dotSize) / 2;
    for (int i = 0; i < total_; ++i) {
        // The spring may overshoot a little; the dot never gets narrower than round.
        qreal emphasis = emphasis_[size_t(i)]->value();
        // Width runs from 6 at emphasis 0 to 22 at emphasis 1; e.g. 0.5 gives 14.
        qreal width = std::max(dotSize, dotSize + (currentWidth - dotSize) * emphasis);
        QRectF dot(x, top, width, dotSize);
        QPainterPath capsule = Shapes::capsule(dot);
        // Dots that are not current keep their plain fill under the fading gradient.
        Dot plain = i < current_ ? Dot::done : Dot::ahead;
        // Clamped so that spring overshoot cannot push either opacity below 0 or above 1.
        qreal gradientOpacity = std::clamp(emphasis, 0.0, 1.0);
        painter.setOpacity(1 - gradientOpacity);
        painter.fillPath(capsule, fill(plain));
        painter.setOpacity(gradientOpacity);
        painter.fillPath(capsule, BrandGradient::primary());
        painter.setOpacity(1);
        // x advances by the width actually drawn, so the neighbouring dots shift while a dot grows
        // or shrinks.
        x += width + spacing;
    }
}

} // namespace tw
