#include "Tonewarden/design/FrameUnderlay.h"

#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace tw {

namespace {

// Copies being taken now; the widgets drawn into one must not take it for a change under them.
int capturesUnderWay = 0;

QSize devicePixels(const QWidget& widget)
{
    const qreal scale = widget.devicePixelRatioF();
    return QSize(int(std::ceil(widget.width() * scale)), int(std::ceil(widget.height() * scale)));
}

} // namespace

FrameUnderlay::FrameUnderlay(QWidget* widget, int framesPerSecond)
    : widget_(widget)
    , refreshFrames_(2 * std::max(1, framesPerSecond))
{
}

bool FrameUnderlay::isAnyCapturing()
{
    return capturesUnderWay > 0;
}

void FrameUnderlay::invalidate()
{
    stale_ = true;
    widget_->setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void FrameUnderlay::drop()
{
    image_ = QImage();
    stale_ = true;
    widget_->setAttribute(Qt::WA_OpaquePaintEvent, false);
}

bool FrameUnderlay::refresh()
{
    QWidget* top = widget_->window();
    // A window of its own has nothing under it.
    if (top == widget_)
        return false;
    const QPoint origin = widget_->mapTo(top, QPoint(0, 0));
    const QSize pixels = devicePixels(*widget_);
    if (!stale_ && origin == origin_ && image_.size() == pixels && ++framesSinceCapture_ < refreshFrames_)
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
    framesSinceCapture_ = 0;
    if (taken.size() != pixels) {
        image_ = QImage();
        return false;
    }
    image_ = taken.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    image_.setDevicePixelRatio(widget_->devicePixelRatioF());
    return true;
}

void FrameUnderlay::repaintFrame(const QRect& area)
{
    if (refresh())
        widget_->setAttribute(Qt::WA_OpaquePaintEvent, true);
    widget_->update(area);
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
    QWidget* top = widget_->window();
    if (image_.isNull() || widget_->mapTo(top, QPoint(0, 0)) != origin_ || image_.size() != devicePixels(*widget_)) {
        // A frame asked for while the widget could not be drawn, painted after it moved: the
        // parents were left out under it this time, so it is drawn again over them.
        stale_ = true;
        widget_->update();
        return Paint::full;
    }
    if (stillKey != stillKey_) {
        // The still part changed in the same turn as the frame: this frame shows the copy, the
        // next turn draws the widget again over its parents.
        stale_ = true;
        widget_->update();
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
