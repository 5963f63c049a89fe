#pragma once

#include "Tonewarden/design/ControlAccessible.h"

#include <QAbstractButton>

namespace tw {

// A painted button as assistive technology sees it, in the role it plays (a push button, a page
// tab, a disclosure button): named by its caller, else by its text; pressed while held down;
// its press (or toggle) action clicks it, as Space does. A button with an on/off state (a
// switch, any checkable button) reads as a check box, checkable and checked while on, so a
// screen reader says "on" and "off": that is decided here for every such control, never by
// the control. Subclasses add the states their role has. Main thread only.
class PressableAccessible : public ControlAccessible {
public:
    explicit PressableAccessible(QAbstractButton* button, QAccessible::Role role = QAccessible::PushButton)
        : ControlAccessible(button, role)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            // "&" marks a shortcut letter; "&&" is an ampersand.
            QString text = button()->text();
            return text.replace(QLatin1String("&&"), QChar(0xE000)).remove(QLatin1Char('&')).replace(QChar(0xE000), QLatin1Char('&'));
        }
        return ControlAccessible::text(kind);
    }

    QAccessible::Role role() const override
    {
        const QAccessible::Role own = ControlAccessible::role();
        return own == QAccessible::Button && button()->isCheckable() ? QAccessible::CheckBox : own;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = ControlAccessible::state();
        state.pressed = button()->isDown();
        state.checkable = button()->isCheckable();
        state.checked = button()->isChecked();
        return state;
    }

    QStringList actionNames() const override
    {
        return QStringList(button()->isCheckable() ? toggleAction() : pressAction()) + ControlAccessible::actionNames();
    }

    void doAction(const QString& action) override
    {
        if (action == pressAction() || action == toggleAction())
            press([this] { button()->click(); });
        else
            ControlAccessible::doAction(action);
    }

protected:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

} // namespace tw
