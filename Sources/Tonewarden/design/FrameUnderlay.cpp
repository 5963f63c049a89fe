#include "Tonewarden/design/FrameUnderlay.h"

#include <QApplication>
#include <QGraphicsEffect>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace tw {

namespace {

// Copies being taken now; the widgets drawn into one must not take it for a change under them.
int capturesUnderWay = 0;
// What all copies hold.
std::size_t bytesKept = 0;

QSize devicePixels(const QWidget& widget)
{
    const qreal scale = widget.devicePixelRatioF();
    return QSize(int(std::ceil(widget.width() * scale)), int(std::ceil(widget.height() * scale)));
}

} // namespace

// The paint events of the widgets around the animated ones while frames are on their way. When
// a pass paints a frame together with another widget under the animated one (a parent, or a
// sibling or its child lower in the stack), Qt paints that widget without the opaque widget's
// whole rectangle (its dirty region loses the opaque widgets over it when the pass begins,
// whichever was asked for first) and the frame only where it asked: what the other widget drew
// under the animated one must be drawn by an ordinary repaint of the animated widget. Watched
// from the application while any frame is on its way or was painted in the window's latest
// pass; a window's repaint pass begins with its update request. Main thread only.
class PaintsBehind final : public QObject {
public:
    static PaintsBehind& shared()
    {
        static PaintsBehind* watch = new PaintsBehind;
        return *watch;
    }

    std::uint64_t pass() const { return pass_; }
    bool isWatching() const { return !underlays_.empty(); }

    void watch(FrameUnderlay* underlay)
    {
        if (std::find(underlays_.begin(), underlays_.end(), underlay) != underlays_.end())
            return;
        if (underlays_.empty() && qApp)
            qApp->installEventFilter(this);
        underlays_.push_back(underlay);
    }

    void forget(FrameUnderlay* underlay)
    {
        if (std::erase(underlays_, underlay) && underlays_.empty() && qApp)
            qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest) {
            // A pass begins: the frames painted before it are done with.
            ++pass_;
            std::erase_if(underlays_, [](const FrameUnderlay* underlay) { return !underlay->isFramePending(); });
            if (underlays_.empty() && qApp)
                qApp->removeEventFilter(this);
            return false;
        }
        if (event->type() != QEvent::Paint || !watched->isWidgetType() || FrameUnderlay::isAnyCapturing())
            return false;
        auto* painted = static_cast<QWidget*>(watched);
        // Another animation's frame draws its own copy and leaves what lies under it as it was.
        if (isFrameOfAnother(painted))
            return false;
        const QRegion& region = static_cast<QPaintEvent*>(event)->region();
        const QWidget* window = painted->window();
        const QPoint paintedOrigin = painted->mapTo(window, QPoint(0, 0));
        for (FrameUnderlay* underlay : underlays_) {
            QWidget* widget = underlay->widget_;
            if (painted == widget || widget->window() != window || widget->isAncestorOf(painted))
                continue;
            if (!underlay->isFramePending() && underlay->framePass_ != pass_)
                continue;
            // Painted around the widget's rectangle: what was drawn next to the widget may go on
            // under it.
            const QRect around(widget->mapTo(window, QPoint(0, 0)) - paintedOrigin - QPoint(1, 1),
                widget->size() + QSize(2, 2));
            if (region.intersects(around))
                underlay->repaintOverParents();
        }
        return false;
    }

private:
    bool isFrameOfAnother(const QWidget* painted) const
    {
        return std::any_of(underlays_.begin(), underlays_.end(), [painted](const FrameUnderlay* underlay) {
            return underlay->widget_ == painted && underlay->isFramePending();
        });
    }

    std::vector<FrameUnderlay*> underlays_;
    // Counts the windows' repaint passes; none has number 0.
    std::uint64_t pass_ = 1;
};

FrameUnderlay::FrameUnderlay(QWidget* widget)
    : widget_(widget)
{
    widget_->installEventFilter(this);
}

FrameUnderlay::~FrameUnderlay()
{
    PaintsBehind::shared().forget(this);
    keep(QImage());
}

bool FrameUnderlay::isAnyCapturing()
{
    return capturesUnderWay > 0;
}

std::size_t FrameUnderlay::keptBytes()
{
    return bytesKept;
}

bool FrameUnderlay::isWatchingPaints()
{
    return PaintsBehind::shared().isWatching();
}

// Hidden, by itself or with a parent or its window (a card scrolled away, a popover closed):
// a frame asked for just before will never be painted.
bool FrameUnderlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget_ && event->type() == QEvent::Hide)
        drop();
    return false;
}

void FrameUnderlay::keep(QImage image)
{
    bytesKept -= std::size_t(image_.sizeInBytes());
    image_ = std::move(image);
    bytesKept += std::size_t(image_.sizeInBytes());
}

bool FrameUnderlay::isFramePending() const
{
    return widget_->testAttribute(Qt::WA_OpaquePaintEvent);
}

void FrameUnderlay::invalidate()
{
    stale_ = true;
    widget_->setAttribute(Qt::WA_OpaquePaintEvent, false);
    frameArea_ = QRect();
}

void FrameUnderlay::drop()
{
    invalidate();
    keep(QImage());
    PaintsBehind::shared().forget(this);
}

bool FrameUnderlay::isDrawnThroughEffect() const
{
    for (const QWidget* widget = widget_; widget; widget = widget->parentWidget()) {
        if (const QGraphicsEffect* effect = widget->graphicsEffect(); effect && effect->isEnabled())
            return true;
        if (widget->isWindow())
            break;
    }
    return false;
}

bool FrameUnderlay::refresh()
{
    QWidget* top = widget_->window();
    // A window of its own has nothing under it; under an effect the copy would be taken through
    // the effect and drawn inside it again.
    if (top == widget_ || isDrawnThroughEffect()) {
        keep(QImage());
        stale_ = true;
        return false;
    }
    const QPoint origin = widget_->mapTo(top, QPoint(0, 0));
    const QSize pixels = devicePixels(*widget_);
    if (!stale_ && origin == origin_ && image_.size() == pixels)
        return !image_.isNull();
    // The window is drawn with the widget showing its still part; an opaque widget would
    // leave its parents out.
    widget_->setAttribute(Qt::WA_OpaquePaintEvent, false);
    capturing_ = true;
    ++capturesUnderWay;
    QImage taken = top->grab(QRect(origin, widget_->size())).toImage();
    --capturesUnderWay;
    capturing_ = false;
    origin_ = origin;
    stale_ = false;
    if (taken.size() != pixels) {
        keep(QImage());
        return false;
    }
    QImage copy = taken.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    copy.setDevicePixelRatio(widget_->devicePixelRatioF());
    keep(std::move(copy));
    return true;
}

void FrameUnderlay::repaintFrame(const QRect& area)
{
    if (refresh()) {
        widget_->setAttribute(Qt::WA_OpaquePaintEvent, true);
        frameArea_ |= area;
        PaintsBehind::shared().watch(this);
    }
    widget_->update(area);
}

void FrameUnderlay::repaintOverParents()
{
    stale_ = true;
    // Asked for after the pass under way: Qt clears what a widget asks for during a pass when
    // it paints the widget's frame later in it.
    if (std::exchange(repaintAsked_, true))
        return;
    QMetaObject::invokeMethod(
        widget_,
        [this] {
            repaintAsked_ = false;
            widget_->update();
        },
        Qt::QueuedConnection);
}

FrameUnderlay::Paint FrameUnderlay::begin(QPainter& painter, const QPaintEvent& event, std::size_t stillKey, bool drawCopy)
{
    if (capturing_) {
        stillKey_ = stillKey;
        return Paint::still;
    }
    if (isAnyCapturing())
        return Paint::full;
    if (!widget_->testAttribute(Qt::WA_OpaquePaintEvent)) {
        // Something else repainted the widget: what lies under it may look different now.
        stale_ = true;
        return Paint::full;
    }
    // Opaque for this frame only, so any other repaint draws the parents under the widget.
    widget_->setAttribute(Qt::WA_OpaquePaintEvent, false);
    framePass_ = PaintsBehind::shared().pass();
    const QRect asked = std::exchange(frameArea_, QRect());
    QWidget* top = widget_->window();
    if (image_.isNull() || widget_->mapTo(top, QPoint(0, 0)) != origin_ || image_.size() != devicePixels(*widget_)
        || isDrawnThroughEffect()) {
        // A frame asked for while the widget could not be drawn, painted after it moved or
        // under an effect put on since: the parents were left out under it this time, so it
        // is drawn again over them.
        repaintOverParents();
        return Paint::full;
    }
    if (stillKey != stillKey_ || !asked.contains(event.rect())) {
        // The still part changed in the same turn as the frame, or more than the frame is
        // painted (the widget itself was repainted too): this frame shows the copy, the next
        // turn draws the widget again over its parents.
        repaintOverParents();
    }
    if (drawCopy) {
        const qreal scale = image_.devicePixelRatio();
        const QRect area = event.rect();
        const QRectF source(area.left() * scale, area.top() * scale, area.width() * scale, area.height() * scale);
        const QPainter::CompositionMode mode = painter.compositionMode();
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QRectF(area), image_, source);
        painter.setCompositionMode(mode);
    }
    return Paint::frame;
}

} // namespace tw
