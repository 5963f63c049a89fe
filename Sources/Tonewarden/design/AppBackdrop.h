#pragma once

#include <QImage>
#include <QWidget>

namespace tw {

// The full-window background of the main window and the first-run window: the near-black
// canvas with a faint blue glow along the top. Windows put their content on it (as its
// children or in a layout set on it). Main thread only.
class AppBackdrop final : public QWidget {
    Q_OBJECT
public:
    explicit AppBackdrop(QWidget* parent = nullptr);

    static constexpr qreal glowHeight = 360;
    // Paints the backdrop over `area` (for views that paint their own background).
    static void paint(QPainter& painter, const QRectF& area);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // One column of the glow in device pixels. Views animating on the backdrop repaint small
    // parts of it many times a second; copying those from an image keeps the gradient from
    // being filled anew each time.
    QImage glowColumn_;
    qreal glowScale_ = 0;
};

} // namespace tw
