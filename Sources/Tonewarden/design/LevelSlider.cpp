#include "Tonewarden/design/LevelSlider.h"

#include "Tonewarden/design/AccessibleFactory.h"
#include "Tonewarden/design/ControlAccessible.h"
#include "Tonewarden/design/AnimationClock.h"
#include "Tonewarden/design/Blur.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/FocusRing.h"
#include "Tonewarden/design/PercentText.h"
#include "Tonewarden/design/Shapes.h"
#include "Tonewarden/design/Transition.h"

#include <QAccessible>
#include <QHashFunctions>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tw {

namespace {

constexpr int shimmerFramesPerSecond = 30;

QColor mix(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
        float(a.greenF() + (b.greenF() - a.greenF()) * t), float(a.blueF() + (b.blueF() - a.blueF()) * t),
        float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

} // namespace

// The slider as assistive technologies see it: a slider whose value they read and set, a set
// value counting as the user's, and which they can step up and down.
class LevelSliderAccessible final : public ControlAccessible, public QAccessibleValueInterface {
public:
    explicit LevelSliderAccessible(LevelSlider* slider)
        : ControlAccessible(slider, QAccessible::Slider)
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return ControlAccessible::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Value)
            return ControlAccessible::text(kind);
        if (!slider()->valueText_.isEmpty())
            return slider()->valueText_;
        return PercentText::of(float(slider()->displayFraction()));
    }

    QVariant currentValue() const override { return slider()->value(); }
    void setCurrentValue(const QVariant& value) override
    {
        bool ok = false;
        double v = value.toDouble(&ok);
        if (ok && std::isfinite(v))
            slider()->edit(slider()->clamped(v));
    }
    QVariant maximumValue() const override { return slider()->upper(); }
    QVariant minimumValue() const override { return slider()->lower(); }
    QVariant minimumStepSize() const override { return (slider()->upper() - slider()->lower()) * LevelSlider::keyStep; }

    QStringList actionNames() const override
    {
        return ControlAccessible::actionNames() << increaseAction() << decreaseAction();
    }
    void doAction(const QString& name) override
    {
        if (name == increaseAction())
            slider()->edit(slider()->stepped(LevelSlider::keyStep, 1));
        else if (name == decreaseAction())
            slider()->edit(slider()->stepped(LevelSlider::keyStep, -1));
        else
            ControlAccessible::doAction(name);
    }

private:
    LevelSlider* slider() const { return static_cast<LevelSlider*>(widget()); }
};

LevelSlider::LevelSlider(QWidget* parent)
    : QWidget(parent)
    , thumbScale_(new Transition(this, 1.0))
    , opacity_(new Transition(this, 1.0))
    , duckMix_(new Transition(this, 0.0))
    , shimmerClock_(new ClockSubscription(this, shimmerFramesPerSecond))
    , focusRing_(new FocusRing(this))
    , underlay_(this)
{
    setFixedHeight(fixedHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(false);
    // Tab reaches it, as every control of the look; a click leaves the focus where it is, so
    // dragging a slider in a scrolled list does not pin its row to the focus.
    setFocusPolicy(Qt::TabFocus);
    provideAccessible<LevelSlider, LevelSliderAccessible>();
    // The shimmer lies on the filled part of the track; nothing else moves with it.
    shimmerClock_->setFrameHandler([this] {
        qreal top = height() / 2.0 - trackHeight / 2;
        underlay_.repaintFrame(
            QRectF(0, top, width() * displayFraction(), trackHeight).toAlignedRect().adjusted(0, -1, 1, 1));
    });
}

void LevelSlider::setValue(double value)
{
    if (value == value_)
        return;
    value_ = value;
    update();
    reportValueChange();
}

void LevelSlider::showModelValue(double value)
{
    if (dragging_)
        heldModelValue_ = value;
    else
        setValue(value);
}

void LevelSlider::setRange(double lower, double upper)
{
    if (lower == lower_ && upper == upper_)
        return;
    lower_ = lower;
    upper_ = upper;
    update();
}

void LevelSlider::setLive(bool live)
{
    if (live == live_)
        return;
    live_ = live;
    updateShimmer();
    update();
}

void LevelSlider::setDucked(bool ducked)
{
    ducked_ = ducked;
    duckMix_->setTarget(ducked ? 1.0 : 0.0, Motion::easeOut(0.25));
}

void LevelSlider::setMuted(bool muted)
{
    muted_ = muted;
    opacity_->setTarget(muted ? 0.45 : 1.0, Motion::easeOut(0.18));
    updateShimmer();
}

void LevelSlider::setLevel(double level)
{
    if (level == level_)
        return;
    level_ = level;
    updateShimmer();
    update();
}

void LevelSlider::setScrollHandler(ScrollHandler handler)
{
    scrollHandler_ = std::move(handler);
}

bool LevelSlider::showsShimmer() const
{
    return !showsLevelBar() && live_ && !muted_;
}

double LevelSlider::displayFraction() const
{
    if (!(upper_ > lower_))
        return 0;
    return (value_ - lower_) / (upper_ - lower_);
}

qreal LevelSlider::thumbCenterX() const
{
    qreal w = width();
    return std::max(thumbSize / 2, std::min(w * displayFraction(), w - thumbSize / 2));
}

double LevelSlider::valueAt(qreal x) const
{
    double p = width() > 0 ? x / width() : 0;
    p = std::min(p, 1.0);
    if (!(p >= 0)) // also catches NaN
        p = 0;
    return lower_ + (upper_ - lower_) * p;
}

double LevelSlider::scrollDelta(const QWheelEvent& event)
{
    if (event.pixelDelta().y() != 0)
        return event.pixelDelta().y();
    return event.angleDelta().y() / 120.0;
}

QSize LevelSlider::sizeHint() const
{
    return QSize(160, fixedHeight);
}

QSize LevelSlider::minimumSizeHint() const
{
    return QSize(int(thumbSize) * 2, fixedHeight);
}

void LevelSlider::edit(double value)
{
    // The user's step is newer than anything the model said before it.
    heldModelValue_.reset();
    value_ = value;
    update();
    reportValueChange();
    emit valueEdited(value);
}

double LevelSlider::clamped(double value) const
{
    return std::max(lower_, std::min(value, upper_));
}

double LevelSlider::stepped(double share, int steps) const
{
    const double span = upper_ - lower_;
    if (!(span > 0))
        return value_;
    // Grid points in units of the step. A value a hair off a point counts as on it: the model
    // keeps gains as 32-bit floats, so a step's value comes back as, say, 0.9700000286.
    const double position = (value_ - lower_) / (span * share);
    const double nearest = std::round(position);
    const double from = std::abs(position - nearest) < 1e-3 ? nearest : steps > 0 ? std::floor(position) : std::ceil(position);
    return clamped(lower_ + (from + steps) * span * share);
}

void LevelSlider::reportValueChange()
{
    if (!QAccessible::isActive())
        return;
    QAccessibleValueChangeEvent event(this, value_);
    QAccessible::updateAccessibility(&event);
}

void LevelSlider::setDragging(bool dragging)
{
    if (dragging == dragging_)
        return;
    dragging_ = dragging;
    updateThumbScale();
    if (!dragging_) {
        if (auto held = std::exchange(heldModelValue_, std::nullopt))
            setValue(*held);
    }
    emit draggingChanged(dragging);
}

void LevelSlider::setHovering(bool hovering)
{
    if (hovering == hovering_)
        return;
    hovering_ = hovering;
    updateThumbScale();
}

void LevelSlider::updateThumbScale()
{
    qreal scale = dragging_ ? 1.15 : hovering_ ? 1.05 : 1.0;
    thumbScale_->setTarget(scale, Motion::easeOut(0.12));
}

void LevelSlider::updateShimmer()
{
    shimmerClock_->setWanted(showsShimmer());
}

void LevelSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    setDragging(true);
    edit(valueAt(event->position().x()));
}

void LevelSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_) {
        event->ignore();
        return;
    }
    edit(valueAt(event->position().x()));
}

void LevelSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !dragging_) {
        event->ignore();
        return;
    }
    setDragging(false);
}

void LevelSlider::enterEvent(QEnterEvent*)
{
    setHovering(true);
}

void LevelSlider::leaveEvent(QEvent*)
{
    setHovering(false);
}

void LevelSlider::wheelEvent(QWheelEvent* event)
{
    double delta = scrollDelta(*event);
    // A horizontal scroll or the end of a trackpad gesture is not a request to move the
    // value; it belongs to whatever scrolls behind the slider.
    if (delta == 0) {
        event->ignore();
        return;
    }
    if (scrollHandler_) {
        event->setAccepted(scrollHandler_(delta));
        return;
    }
    double step = delta > 0 ? scrollStep : -scrollStep;
    edit(clamped(value_ + step));
    event->accept();
}

void LevelSlider::keyPressEvent(QKeyEvent* event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const double share = shift ? pageStep : keyStep;
    std::optional<double> next;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        next = stepped(share, -1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        next = stepped(share, 1);
        break;
    case Qt::Key_PageDown:
        next = stepped(pageStep, -1);
        break;
    case Qt::Key_PageUp:
        next = stepped(pageStep, 1);
        break;
    case Qt::Key_Home:
        next = lower_;
        break;
    case Qt::Key_End:
        next = upper_;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Like a wheel step, a key at the end of the range writes the end again.
    edit(*next);
    event->accept();
}

bool LevelSlider::showsFocusRing() const
{
    return focusRing_->isShown();
}

std::size_t LevelSlider::stillKey() const
{
    return qHashMulti(0, width(), height(), value_, lower_, upper_, level_, duckMix_->value(), opacity_->value(),
        showsFocusRing());
}

void LevelSlider::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const FrameUnderlay::Paint kind = underlay_.begin(painter, *event, stillKey());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_->value());

    const qreal w = width();
    const qreal centerY = height() / 2.0;
    QRectF track(0, centerY - trackHeight / 2, w, trackHeight);
    qreal fillWidth = std::max(0.0, w * displayFraction());
    if (kind != FrameUnderlay::Paint::frame) {
        paintTrack(painter, track, fillWidth);
        // Around the track, kept inside the widget at the ends.
        if (showsFocusRing())
            FocusRing::paint(painter, Shapes::capsule(track.adjusted(0.75, -2.25, -0.75, 2.25)));
    }
    if (kind == FrameUnderlay::Paint::still)
        return;
    paintHighlight(painter, track, fillWidth);
    paintThumb(painter, centerY);
}

void LevelSlider::paintTrack(QPainter& painter, const QRectF& track, qreal fillWidth)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(Color::at(Color::textPrimary(), 0.1));
    painter.drawPath(Shapes::capsule(track));
    if (fillWidth > 0) {
        QRectF fill(0, track.top(), fillWidth, trackHeight);
        qreal ducked = duckMix_->value();
        QLinearGradient gradient(fill.topLeft(), fill.topRight());
        gradient.setColorAt(0, mix(Color::at(Color::brandSage(), 0.85), Color::at(Color::systemGrey(), 0.55), ducked));
        gradient.setColorAt(1, mix(Color::brandSage(), Color::at(Color::systemGrey(), 0.7), ducked));
        painter.setBrush(gradient);
        painter.drawPath(Shapes::capsule(fill));
    }
}

void LevelSlider::paintHighlight(QPainter& painter, const QRectF& track, qreal fillWidth)
{
    qreal width = 0;
    QBrush brush;
    if (showsLevelBar()) {
        width = std::max(0.0, level_ * track.width());
        QLinearGradient gradient(track.left(), 0, track.left() + width, 0);
        gradient.setColorAt(0, Color::white(0));
        gradient.setColorAt(1, Color::white(0.35));
        brush = gradient;
    } else if (showsShimmer()) {
        double phase = 0.5 + 0.5 * std::sin(3 * AnimationClock::shared().now());
        paintShimmer(painter, QRectF(track.left(), track.top(), fillWidth, track.height()), 0.15 + 0.18 * phase);
        return;
    }
    if (width <= 0)
        return;
    painter.save();
    // Light is added to the fill, not laid over it.
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.setBrush(brush);
    painter.drawPath(Shapes::capsule(QRectF(track.left(), track.top(), width, track.height())));
    painter.restore();
}

// The shimmer is white light of one strength over the filled capsule: the capsule's coverage is
// kept as an image while the fill keeps its size, and each frame adds it at the frame's strength.
void LevelSlider::paintShimmer(QPainter& painter, const QRectF& fill, qreal strength)
{
    if (fill.width() <= 0)
        return;
    const QRect aligned = fill.toAlignedRect();
    const qreal scale = painter.device() ? painter.device()->devicePixelRatio() : 1;
    if (shimmerFill_ != fill || shimmerMask_.devicePixelRatio() != scale) {
        shimmerMask_ = QImage(aligned.size() * scale, QImage::Format_ARGB32_Premultiplied);
        shimmerMask_.setDevicePixelRatio(scale);
        shimmerMask_.fill(Qt::transparent);
        QPainter mask(&shimmerMask_);
        mask.setRenderHint(QPainter::Antialiasing);
        mask.setPen(Qt::NoPen);
        mask.setBrush(Qt::white);
        mask.drawPath(Shapes::capsule(fill.translated(-aligned.topLeft())));
        shimmerFill_ = fill;
    }
    painter.save();
    // Light is added to the fill, not laid over it.
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.setOpacity(painter.opacity() * strength);
    painter.drawImage(aligned.topLeft(), shimmerMask_);
    painter.restore();
}

// A shimmer frame paints the thumb again over the shimmer, 30 times a second: the thumb and its
// shadow are kept as one image where they lie and copied, instead of filled, stroked and
// shadowed each time. A dimmed slider draws them straight, since an image laid at the
// slider's opacity would dim the shadow through the thumb too.
void LevelSlider::paintThumb(QPainter& painter, qreal centerY)
{
    const QPointF center(thumbCenterX(), centerY);
    const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    if (painter.opacity() < 1 || !painter.transform().isIdentity()) {
        drawThumb(painter, center);
        return;
    }
    if (thumbImage_.isNull() || thumbCenter_ != center || thumbImageScale_ != thumbScale_->value()
        || thumbImage_.devicePixelRatio() != scale) {
        // The thumb at its largest, its outline, and its shadow's blur and drop around it.
        const qreal reach = thumbSize / 2 * 1.15 + 5;
        const QRect pixels = QRectF((center.x() - reach) * scale, (center.y() - reach) * scale, 2 * reach * scale,
            (2 * reach + 1) * scale)
                                 .toAlignedRect();
        thumbImage_ = QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
        thumbImage_.setDevicePixelRatio(scale);
        thumbImage_.fill(Qt::transparent);
        thumbOrigin_ = QPointF(pixels.topLeft()) / scale;
        QPainter image(&thumbImage_);
        image.setRenderHint(QPainter::Antialiasing);
        drawThumb(image, center - thumbOrigin_);
        thumbCenter_ = center;
        thumbImageScale_ = thumbScale_->value();
    }
    painter.drawImage(thumbOrigin_, thumbImage_);
}

void LevelSlider::drawThumb(QPainter& painter, const QPointF& center) const
{
    painter.save();
    painter.translate(center);
    painter.scale(thumbScale_->value(), thumbScale_->value());
    QRectF thumb(-thumbSize / 2, -thumbSize / 2, thumbSize, thumbSize);
    QPainterPath circle;
    circle.addEllipse(thumb);
    Blur::drawShadow(painter, circle, ShadowStyle { Color::black(0.18), 1.5, 1 });
    painter.setBrush(Qt::white);
    painter.setPen(QPen(Color::black(0.06), 0.5));
    painter.drawPath(circle);
    painter.restore();
}

} // namespace tw
