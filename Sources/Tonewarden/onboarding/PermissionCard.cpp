/*
 * Builds and paints one permission card. The card is a row with an icon tile, then a title above a
 * wrapping detail, then one trailing element that element() picks from the status. setStatus is
 * the only place that decides which of the badge and the two buttons is visible, and it also
 * retargets the granted transition. paintEvent reads that transition through outlineColor(), so
 * the outline is mixed from the plain and green colours by the transition's current value. The
 * constructor calls setStatus once, so the first frame already matches the status it was given.
 */
#include "Tonewarden/onboarding/PermissionCard.h"

#include "Tonewarden/onboarding/GradientSymbol.h"
#include "Tonewarden/onboarding/OnboardingStyle.h"
#include "Tonewarden/onboarding/WrappingLabel.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/GhostButtonStyle.h"
#include "Tonewarden/design/Shapes.h"
#include "Tonewarden/design/StyledButton.h"
#include "Tonewarden/design/Symbol.h"
#include "Tonewarden/design/Transition.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tw {

namespace {

// Duration of the outline's colour change when the status moves to or from granted; setStatus
// passes it to Motion::easeOut.
constexpr double outlineSeconds = 0.2;

// Blends each RGBA channel linearly: t = 0 gives `from`, t = 1 gives `to`, and t = 0.5 gives the
// midpoint, e.g. red 0.2 and 0.6 give 0.4.
QColor mix(const QColor& from, const QColor& to, qreal t)
{
    auto lerp = [t](qreal a, qreal b) { return a + (b - a) * t; };
    return QColor::fromRgbF(float(lerp(from.redF(), to.redF())), float(lerp(from.greenF(), to.greenF())),
        float(lerp(from.blueF(), to.blueF())), float(lerp(from.alphaF(), to.alphaF())));
}

// The "Granted" badge: a green check and word on a faint green capsule. Not a button.
class GrantedBadge final : public QWidget {
public:
    explicit GrantedBadge(QWidget* parent)
        : QWidget(parent)
    {
        // A fixed policy keeps the capsule at its hint size instead of stretching it across the
        // row.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setAccessibleName(text());
    }

    static QString text() { return QStringLiteral("Granted"); }

    QSize sizeHint() const override
    {
        QSizeF content = contentSize();
        // Content plus padding on each side, rounded up so nothing is cut off; e.g. content 70.3 x
        // 13 gives 91 x 23.
        return QSize(int(std::ceil(content.width() + 2 * paddingX)), int(std::ceil(content.height() + 2 * paddingY)));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QRectF bounds = rect();
        // A corner radius of half the height turns the rounded rect into a full capsule.
        painter.fillPath(Shapes::continuousRect(bounds, bounds.height() / 2), Color::at(Color::systemGreen(), 0.1));
        QSizeF content = contentSize();
        QRectF box(QPointF(0, 0), content);
        // Icon and text sit in a box of the content size centred in the bounds, so any extra size
        // the layout gives is shared equally on both sides.
        box.moveCenter(bounds.center());
        // The icon is a square as wide as the font's pixel size, centred vertically in the box.
        qreal icon = font().pixelSize();
        Symbol::paint(painter, QRectF(box.left(), box.center().y() - icon / 2, icon, icon),
            "checkmark.circle.fill", Color::systemGreen());
        painter.setFont(font());
        painter.setPen(Color::systemGreen());
        // The text rect starts after the icon and the spacing, and gets one pixel of slack beyond
        // the measured text width.
        painter.drawText(QRectF(box.left() + icon + spacing, box.top(), content.width() - icon - spacing + 1, box.height()),
            Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    static constexpr qreal paddingX = 10;
    static constexpr qreal paddingY = 5;
    static constexpr qreal spacing = 5;

    // One font is shared by contentSize and paintEvent, so what is measured matches what is drawn.
    static QFont font() { return OnboardingStyle::caption(QFont::DemiBold); }

    QSizeF contentSize() const
    {
        QFontMetricsF metrics(font());
        qreal icon = font().pixelSize();
        // Width is icon + spacing + text advance; height is the larger of the icon and the line
        // height, so either one can set it.
        return QSizeF(icon + spacing + metrics.horizontalAdvance(text()), std::max(icon, metrics.height()));
    }
};

// `name` says for assistive technology what the short `text` leaves to the card around it.
StyledButton* actionButton(const QString& symbol, const QString& text, const QString& name, QWidget* parent)
{
    ButtonLabel label = ButtonLabel::withText(text);
    label.symbol = symbol;
    // The symbol matches the caption font's pixel size, so icon and word line up with the card's
    // caption text.
    label.symbolSize = OnboardingStyle::caption(QFont::DemiBold).pixelSize();
    label.spacing = 4;
    auto* button = new StyledButton(std::make_unique<GhostButtonStyle>(), label, parent);
    button->setAccessibleName(name);
    return button;
}

// Returns an unparented 40 x 40 tile; adding it to the card's layout reparents it to the card.
QWidget* iconTile(const QString& icon)
{
    class Tile final : public QWidget {
    public:
        explicit Tile(const QString& icon)
            : icon_(icon)
        {
            setFixedSize(40, 40);
        }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            // The gradient backdrop is drawn at 18% opacity; opacity is then reset so the 18-point
            // symbol is drawn at full strength.
            painter.setOpacity(0.18);
            painter.fillPath(Shapes::continuousRect(rect(), 10), BrandGradient::primary());
            painter.setOpacity(1);
            QRectF symbol(0, 0, 18, 18);
            symbol.moveCenter(QRectF(rect()).center());
            GradientSymbol::paint(painter, symbol, icon_);
        }

    private:
        QString icon_;
    };
    return new Tile(icon);
}

} // namespace

PermissionCard::PermissionCard(const QString& icon, const QString& title, const QString& detail,
    PermissionStatus status, std::function<void()> onGrant, QWidget* parent)
    : QWidget(parent)
    , title_(title)
    , status_(status)
    , onGrant_(std::move(onGrant))
    , badge_(new GrantedBadge(this))
    , grant_(actionButton("arrow.up.right.square", "Grant", "Grant " + title, this))
    , openSettings_(actionButton("gear", "Open Settings", "Open Settings for " + title, this))
    , granted_(new Transition(this, status == PermissionStatus::granted ? 1 : 0))
{
    // The card is named by its title; the buttons carry fuller names such as "Grant
    // Accessibility".
    setAccessibleName(title);
    auto* row = new QHBoxLayout(this);
    int inset = int(padding);
    row->setContentsMargins(inset, inset, inset, inset);
    row->setSpacing(14);
    row->addWidget(iconTile(icon), 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new WrappingLabel(title, OnboardingStyle::callout(QFont::DemiBold), Color::textPrimary(),
        Qt::AlignLeft));
    texts->addWidget(new WrappingLabel(detail, OnboardingStyle::caption(), Color::textSecondary(), Qt::AlignLeft));
    // A stretch of 1 gives the text column the spare width, which pushes the trailing element to
    // the edge.
    row->addLayout(texts, 1);

    // All three trailing widgets are added and setStatus hides all but one. The casts give the
    // initializer list a single element type.
    for (QWidget* element : { badge_, static_cast<QWidget*>(grant_), static_cast<QWidget*>(openSettings_) })
        row->addWidget(element, 0, Qt::AlignVCenter);
    // Both buttons run the same action. The check skips an empty std::function, which would throw
    // std::bad_function_call if it were called.
    for (StyledButton* button : { grant_, openSettings_ })
        connect(button, &StyledButton::clicked, this, [this] {
            if (onGrant_)
                onGrant_();
        });
    // Applies the visibility for the initial status; the transition's new target equals its start
    // value, so nothing animates.
    setStatus(status);
}

void PermissionCard::setStatus(PermissionStatus status)
{
    status_ = status;
    StatusElement shown = element(status);
    badge_->setVisible(shown == StatusElement::grantedBadge);
    grant_->setVisible(shown == StatusElement::grantButton);
    openSettings_->setVisible(shown == StatusElement::openSettingsButton);
    // Moving between denied and notDetermined keeps the target at 0, so only a change to or from
    // granted moves the outline.
    granted_->setTarget(status == PermissionStatus::granted ? 1 : 0, Motion::easeOut(outlineSeconds));
    update();
}

// Granted maps to the badge, denied to Open Settings, and notDetermined to Grant. Grant is also
// the fallback after the switch for any other value.
PermissionCard::StatusElement PermissionCard::element(PermissionStatus status)
{
    switch (status) {
    case PermissionStatus::granted:
        return StatusElement::grantedBadge;
    case PermissionStatus::denied:
        return StatusElement::openSettingsButton;
    case PermissionStatus::notDetermined:
        break;
    }
    return StatusElement::grantButton;
}

QWidget* PermissionCard::statusWidget() const
{
    switch (statusElement()) {
    case StatusElement::grantedBadge:
        return badge_;
    case StatusElement::openSettingsButton:
        return openSettings_;
    case StatusElement::grantButton:
        break;
    }
    return grant_;
}

// The settled outline: green at level 0.4 while granted, and the same faint white for both denied
// and notDetermined.
QColor PermissionCard::outlineColor(PermissionStatus status)
{
    return status == PermissionStatus::granted ? Color::at(Color::systemGreen(), 0.4) : Color::white(0.08);
}

// notDetermined stands for every status that is not granted, since they share one colour. Halfway
// through the transition (value 0.5), each channel is midway between the white and the green.
QColor PermissionCard::outlineColor() const
{
    return mix(outlineColor(PermissionStatus::notDetermined), outlineColor(PermissionStatus::granted),
        granted_->value());
}

// Paints only the material background and outline; the child widgets draw the rest on top.
void PermissionCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    OnboardingStyle::paintMaterial(painter, rect(), cornerRadius, outlineColor());
}

} // namespace tw
