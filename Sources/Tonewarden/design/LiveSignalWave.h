#pragma once

#include "Tonewarden/design/FrameUnderlay.h"

#include <QColor>
#include <QImage>
#include <QPolygonF>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace tw {

class ClockSubscription;

// An animated line drawn like a sound wave: a flat, dim line while nothing makes sound; a
// moving, glowing wave whose height grows with the number of sources making sound and their
// average gain otherwise. Repainted up to 60 times a second from the shared clock, only while
// shown and moving, and then only the band the wave leaves or enters. The glow is the
// blurred stroke's cross-section, worked out once per colour and width and laid along the
// wave column by column, so no frame blurs anything. Inside a window the wave keeps a copy of
// what lies under it and draws itself opaque over that copy, as one image, so a frame repaints
// neither its parents nor anything through QPainter's span fills. Main thread only.
class LiveSignalWave final : public QWidget {
    Q_OBJECT
public:
    explicit LiveSignalWave(QWidget* parent = nullptr);

    void setLiveCount(int liveCount);
    void setAverageGain(double averageGain);
    void setColor(const QColor& color);
    void setLineWidth(qreal lineWidth);

    int liveCount() const { return liveCount_; }
    double averageGain() const { return averageGain_; }

    // W / 1.4 with the fraction dropped, at least 80; widths that are not finite or not
    // positive give 0 (nothing is drawn), and absurdly wide ones are capped.
    static int segmentCount(qreal width);
    // How strongly the wave swings, 0.55...1.
    static double strength(int liveCount, double averageGain);
    // The wave's n + 1 points on a W x H canvas at clock time t (seconds since 2001); both
    // ends lie on the middle line. Empty for a canvas that cannot be drawn on.
    static QPolygonF points(const QSizeF& size, int liveCount, double averageGain, double time);

    QSize sizeHint() const override;

    // What lies under the wave looks different now; the next frame takes a fresh copy of it.
    void underlayChanged();

    // The part of the widget a frame of this wave covers, glow included, as the one rectangle
    // a frame repaints: the full width, from the wave's highest to its lowest reach. Empty for
    // a canvas that cannot be drawn on.
    static QRect band(const QPolygonF& wave, const QSize& size, qreal lineWidth);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void advance();
    void repaintWhole();
    QPolygonF currentWave() const;
    void paintGlow(QPainter& painter, const QPolygonF& wave, const QRect& dirty, bool overCopy);
    void invalidateGlow();

    int liveCount_ = 0;
    double averageGain_ = 0;
    QColor color_;
    qreal lineWidth_ = 2;
    ClockSubscription* clock_;
    double frameTime_ = 0;
    QRect shownBand_;
    // The glow's and the core line's alpha by distance from the wave's centre line, one entry
    // per 1/8 device pixel.
    std::vector<float> glowProfile_;
    std::vector<float> coreProfile_;
    // Both together as the alpha laid at each distance, where the glows are whole.
    std::vector<std::uint8_t> alphaProfile_;
    qreal glowScale_ = 0;
    QImage glowLayer_;
    // The window's pixels under the wave, taken with the wave left out.
    FrameUnderlay underlay_;
};

} // namespace tw
