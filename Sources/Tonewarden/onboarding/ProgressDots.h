#pragma once

#include <QColor>
#include <QSizeF>
#include <QWidget>

#include <vector>

namespace tw {

class Transition;

// One capsule per step: the current step's wide and in the brand gradient, the steps done a
// brighter white than the steps ahead. When the current step changes, the new current dot
// widens and the old one narrows on a short spring. Main thread only.
class ProgressDots final : public QWidget {
    Q_OBJECT
public:
    enum class Dot { current, done, ahead };

    ProgressDots(int current, int total, QWidget* parent = nullptr);

    void setCurrent(int current);
    int current() const { return current_; }
    int total() const { return total_; }

    static Dot kind(int index, int current);
    // The size a dot settles at, and the flat fill of a dot that is not current.
    static QSizeF size(Dot dot);
    static QColor fill(Dot dot);

    static constexpr qreal spacing = 6;
    static constexpr qreal dotSize = 6;
    static constexpr qreal currentWidth = 22;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int current_;
    int total_;
    // Per dot, how current it is drawn: 0 a plain dot ... 1 the wide gradient one.
    std::vector<Transition*> emphasis_;
};

} // namespace tw
