#pragma once

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>

#include <cstddef>
#include <cstdint>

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
// under it may have changed), or was told so (invalidate); never on a timer, since every change
// under it arrives as one of those, and a copy taken again re-renders the parents under it. The
// widget is opaque only for the paint of a frame; any other repaint composes it over what lies
// under it as usual. A frame painted in the same pass as a repaint of the widget itself or of
// any other widget around it, a parent or one beside it (which Qt then paints without the
// widget's area), shows the copy, and the widget is drawn again over them in the pass that
// follows at once: Qt settles what each widget paints before the pass begins, so their new
// pixels under the widget cannot be had sooner. Hidden, alone or with its window, the widget
// lets its copy go and asks for no frame any longer.
// Under a graphics effect (a muted row's dimming) there is no copy: the effect draws its source
// again for every repaint inside it anyway, and a copy taken through it would be dimmed twice.
//
// Used by a widget's frame handler (repaintFrame) and its paint event (begin). Main thread only.
class FrameUnderlay final : public QObject {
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

    explicit FrameUnderlay(QWidget* widget);
    ~FrameUnderlay() override;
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
    // The bytes all underlays keep in copies.
    static std::size_t keptBytes();
    // Whether the paints around the animated widgets are being watched: while a frame is on its
    // way or was painted in the latest pass.
    static bool isWatchingPaints();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class PaintsBehind;

    bool refresh();
    void keep(QImage image);
    bool isDrawnThroughEffect() const;
    // A frame was asked for and not painted yet: the widget is opaque until it is.
    bool isFramePending() const;
    // The parents were left out under the widget though what they draw there may have changed:
    // an ordinary repaint draws it over them, and the next frame takes the copy again.
    void repaintOverParents();

    QWidget* widget_;
    QImage image_;
    QPoint origin_;
    // What the frames asked for since the last one was painted.
    QRect frameArea_;
    std::size_t stillKey_ = 0;
    bool stale_ = true;
    bool capturing_ = false;
    bool repaintAsked_ = false;
    // The repaint pass that painted the latest frame.
    std::uint64_t framePass_ = 0;
};

} // namespace tw
