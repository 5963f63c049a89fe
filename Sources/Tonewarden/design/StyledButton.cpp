/*
 * Draws a push button through its ButtonStyle and leaves clicks and the down state to
 * QAbstractButton. The pressed and released signals, plus a check at each paint, steer a
 * Transition whose value the style receives as the press amount. The label gives the size hint,
 * the text and, until the caller names the button, its accessible name.
 */
#include "Tonewarden/design/StyledButton.h"

#include "Tonewarden/design/AccessibleFactory.h"
#include "Tonewarden/design/FocusRing.h"
#include "Tonewarden/design/PressableAccessible.h"
#include "Tonewarden/design/ShadowUnderlay.h"
#include "Tonewarden/design/Transition.h"

#include <QAccessible>
#include <QPainter>

#include <cmath>

namespace tw {

namespace {
    // A button that may tell a value besides its name (a countdown's time).
    class StyledButtonAccessible final : public PressableAccessible {
    public:
        explicit StyledButtonAccessible(StyledButton* button)
            : PressableAccessible(button)
        {
        }

        // Only the Value role is answered here, from the button's valueText(). Every other role
        // falls through to PressableAccessible.
        QString text(QAccessible::Text kind) const override
        {
            if (kind == QAccessible::Value)
                return static_cast<StyledButton*>(widget())->valueText();
            return PressableAccessible::text(kind);
        }
    };
}

StyledButton::StyledButton(std::unique_ptr<ButtonStyle> style, ButtonLabel label, QWidget* parent)
    : QAbstractButton(parent)
    , style_(std::move(style))
    , label_(std::move(label))
    , press_(new Transition(this, 0))
    , focusRing_(new FocusRing(this))
{
    // First: naming the button asks Qt for its interface, which Qt keeps.
    provideAccessible<StyledButton, StyledButtonAccessible>();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    setText(label_.text);
    nameFromLabel();
    // Both edges go to syncPressed, which reads isDown() itself, so one slot serves both press and
    // release.
    connect(this, &QAbstractButton::pressed, this, &StyledButton::syncPressed);
    connect(this, &QAbstractButton::released, this, &StyledButton::syncPressed);
    if (std::optional<ShadowStyle> shadow = style_->shadow()) {
        const ButtonStyle* style = style_.get();
        // The underlay asks for the style's outline at whatever size it passes in, so the shadow
        // follows the button's shape.
        new ShadowUnderlay(this, *shadow, [style](const QSizeF& size) { return style->outline(QRectF(QPointF(), size)); });
    }
}

void StyledButton::setLabel(ButtonLabel label)
{
    // A label that looksLike the current one changes nothing: there is no relayout and no repaint.
    if (label.looksLike(label_))
        return;
    label_ = std::move(label);
    setText(label_.text);
    nameFromLabel();
    updateGeometry();
    update();
}

void StyledButton::nameFromLabel()
{
    // labelName_ starts empty, so the first non-empty label names the button while its accessible
    // name is still empty. A name the caller set differs from labelName_ and stays. For example,
    // the label Start names the button Start; after setAccessibleName(Timer), the label 0:59 keeps
    // Timer. An empty label text keeps the previous name.
    if (label_.text.isEmpty() || accessibleName() != labelName_)
        return;
    labelName_ = label_.text;
    setAccessibleName(labelName_);
}

void StyledButton::setValueText(const QString& text)
{
    if (text == valueText_)
        return;
    valueText_ = text;
    // The change event is built only while assistive technology is listening, but the text is
    // stored either way.
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, text);
        QAccessible::updateAccessibility(&event);
    }
}

QRectF StyledButton::bodyRect() const
{
    return QRectF(rect());
}

qreal StyledButton::pressAmount() const
{
    return press_->value();
}

QSize StyledButton::sizeHint() const
{
    QSizeF body = style_->bodySize(label_);
    // The size is rounded up so the body is never cropped: 80.2 x 28 gives 81 x 28.
    return QSize(int(std::ceil(body.width())), int(std::ceil(body.height())));
}

void StyledButton::syncPressed()
{
    press_->setTarget(isDown() ? 1.0 : 0.0, style_->pressMotion());
}

void StyledButton::paintEvent(QPaintEvent*)
{
    // setDown() from code changes the state without a signal.
    if ((press_->target() > 0.5) != isDown())
        syncPressed();
    QPainter painter(this);
    style_->paint(painter, bodyRect(), label_, press_->value());
    if (showsFocusRing())
        FocusRing::paint(painter, style_->outline(bodyRect().adjusted(0.75, 0.75, -0.75, -0.75)));
}

bool StyledButton::showsFocusRing() const
{
    return focusRing_->isShown();
}

bool StyledButton::hitButton(const QPoint& position) const
{
    return bodyRect().contains(position);
}

} // namespace tw
