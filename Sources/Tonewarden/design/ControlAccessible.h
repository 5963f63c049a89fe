#pragma once

#include <QAccessibleWidget>

namespace tw {

// A widget of ours as assistive technology reads it: as Qt reads any widget, except that a
// description that only says the name again is not read a second time. Qt takes a widget's
// tooltip for its description when it has none, and an icon button's tooltip is often its name.
// Every interface of ours derives from this, so the rule holds for each control. Main thread only.
class ControlAccessible : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;

    QString text(QAccessible::Text kind) const override;

    // Whether an assistive technology's press is being handled now: what it opens (a menu)
    // starts where the keyboard would, whether or not the control has the focus.
    static bool isPressing() { return pressing_; }

protected:
    // Runs `action` as an assistive technology's press.
    template <class Action>
    static void press(Action&& action)
    {
        const bool outer = pressing_;
        pressing_ = true;
        action();
        pressing_ = outer;
    }

private:
    static inline bool pressing_ = false;
};

// A top-level window: a frame, named by its title, which a screen reader reads as it enters it.
class WindowAccessible final : public ControlAccessible {
public:
    explicit WindowAccessible(QWidget* window)
        : ControlAccessible(window, QAccessible::Window)
    {
    }
};

} // namespace tw
