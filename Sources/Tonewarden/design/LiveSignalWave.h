#pragma once

#include <QColor>
#include <QPolygonF>
#include <QWidget>

namespace tw {

class ClockSubscription;

// An animated line drawn like a sound wave: a flat, dim line while nothing makes sound; a
// moving, glowing wave whose height grows with the number of sources making sound and their
// average gain otherwise. Repainted up to 60 times a second from the shared clock, only while
// shown and moving. Main thread only.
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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int liveCount_ = 0;
    double averageGain_ = 0;
    QColor color_;
    qreal lineWidth_ = 2;
    ClockSubscription* clock_;
};

} // namespace tw
