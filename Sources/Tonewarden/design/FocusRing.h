#pragma once

#include <QObject>

class QPainter;
class QPainterPath;
class QWidget;

namespace tw {

// The look's keyboard focus ring for a painted control: whether to draw it, and how. It is shown
// while the control has the focus and the keyboard brought it there (Tab, a shortcut) or was
// used on it since; a focus given for a click shows none, and a focus that comes back with its
// window or from a menu shows what it showed before, unless the control was hidden meanwhile
// (its window closed). The control is repainted when that changes. Main thread only.
class FocusRing final : public QObject {
public:
    explicit FocusRing(QWidget* control);

    bool isShown() const;
    // Draws the ring along `outline` (the control's shape, in its coordinates) in the accent
    // colour, at full strength whatever the painter's opacity.
    static void paint(QPainter& painter, const QPainterPath& outline);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setKeyboard(bool keyboard);

    QWidget* control_;
    bool keyboard_ = false;
};

} // namespace tw
