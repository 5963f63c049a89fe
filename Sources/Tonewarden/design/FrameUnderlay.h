#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <cstddef>

class QPainter;
class QPaintEvent;
class QWidget;

namespace tw {

// A saved copy of the window's pixels under a continuously animated widget, so that each frame
// of its animation is drawn opaque over the copy: a frame repaints the widget's own pixels
// only, never its parents or the siblings behind it, and lays nothing of them out again.
//
// The copy is the window drawn with the widget showing only its still part (the pulse's
// capsule and text, the slider's track), taken before a frame whenever the widget moved in its
// window, changed size or scale, was repainted for another reason than its own frame (what lies
// under it may have changed), was told so (invalidate), and every two seconds of frames in case
// something under it changed in the same turn as a frame. The widget is opaque only for the
// paint of a frame; any other repaint composes it over its parents as usual.
//
// Used by a widget's frame handler (repaintFrame) and its paint event (begin). Main thread only.
class FrameUnderlay final {
public:
    // What a paint event is for.
    enum class Paint {
        // The copy is being taken: draw only what does not move.
        still,
        // A frame: the copy is already drawn under the event's area; draw what moves.
        frame,
        // An ordinary repaint over the parents: draw everything.
        full,
    };

    FrameUnderlay(QWidget* widget, int framesPerSecond);
    FrameUnderlay(const FrameUnderlay&) = delete;
    FrameUnderlay& operator=(const FrameUnderlay&) = delete;

    // From the frame handler: brings the copy up to date and repaints `area` (widget
    // coordinates) as a frame, opaque over the copy when there is one.
    void repaintFrame(const QRect& area);
    // At the start of the paint event: what this paint is for. A frame's copy is drawn under the
    // event's area unless `drawCopy` is false (a widget that blends over the copy itself).
    // `stillKey` sums up the widget's still part as it would draw it now (a hash of what it
    // shows); a frame that finds it changed since the copy was taken has the widget drawn again
    // in full at once, so a change that falls on a frame is not lost.
    Paint begin(QPainter& painter, const QPaintEvent& event, std::size_t stillKey = 0, bool drawCopy = true);
    // What lies under the widget, or its own still part, looks different now.
    void invalidate();
    // The animation stopped: the copy is let go.
    void drop();

    // The copy in device pixels; null when there is none.
    const QImage& image() const { return image_; }
    // Whether a copy is being taken now, by this or any other widget's underlay.
    static bool isAnyCapturing();

private:
    bool refresh();

    QWidget* widget_;
    int refreshFrames_;
    QImage image_;
    QPoint origin_;
    std::size_t stillKey_ = 0;
    bool stale_ = true;
    bool capturing_ = false;
    int framesSinceCapture_ = 0;
};

} // namespace tw
