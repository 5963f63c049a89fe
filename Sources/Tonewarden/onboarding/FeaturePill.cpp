/*
 * Sizes and paints a capsule holding a gradient symbol followed by a caption. contentSize measures
 * the icon, the gap and the text. sizeHint adds the padding to that size, and paintEvent centres
 * the same box in the widget, so the layout and the drawing stay in step.
 */
#include "Tonewarden/onboarding/FeaturePill.h"

#include "Tonewarden/onboarding/GradientSymbol.h"
#include "Tonewarden/onboarding/OnboardingStyle.h"
#include "Tonewarden/design/DesignSystem.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tw {

namespace {

QFont iconFont()
{
    return OnboardingStyle::caption(QFont::DemiBold);
}

QFont textFont()
{
    return OnboardingStyle::caption(QFont::Medium);
}

qreal iconSize()
{
    // The icon is square, with a side equal to the icon font's pixel size.
    return iconFont().pixelSize();
}

} // namespace

FeaturePill::FeaturePill(const QString& icon, const QString& text, QWidget* parent)
    : QWidget(parent)
    , icon_(icon)
    , text_(text)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

QSizeF FeaturePill::contentSize() const
{
    QFontMetricsF metrics(textFont());
    // Worked example: an icon side of 10, a text advance of 50 and a line height of 13 give 10 + 6
    // + 50 = 66 by 13, and sizeHint then gives 90 by 27.
    return QSizeF(iconSize() + spacing + metrics.horizontalAdvance(text_),
        std::max(iconSize(), metrics.height()));
}

QSize FeaturePill::sizeHint() const
{
    QSizeF content = contentSize();
    return QSize(int(std::ceil(content.width() + 2 * paddingX)), int(std::ceil(content.height() + 2 * paddingY)));
}

void FeaturePill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF bounds = rect();
    // A radius of half the height turns the material into a capsule.
    OnboardingStyle::paintMaterial(painter, bounds, bounds.height() / 2, Color::white(0.08));

    QSizeF content = contentSize();
    QRectF box(QPointF(0, 0), content);
    box.moveCenter(bounds.center());
    QRectF icon(box.left(), box.center().y() - iconSize() / 2, iconSize(), iconSize());
    GradientSymbol::paint(painter, icon, icon_);
    painter.setFont(textFont());
    painter.setPen(Color::textPrimary());
    // The label box is one point wider than the space left after the icon, so text measured to
    // exactly that width is not clipped.
    QRectF label(icon.right() + spacing, box.top(), box.right() - icon.right() - spacing + 1, box.height());
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, text_);
}

} // namespace tw
