#pragma once

#include <QAbstractButton>
#include <QAccessibleWidget>

namespace tw {

// A painted button as assistive technology sees it, in the role it plays (a page tab, a
// disclosure button): its press action clicks it, as Space does. Subclasses add the states
// their role has. Main thread only.
class PressableAccessible : public QAccessibleWidget {
public:
    PressableAccessible(QAbstractButton* button, QAccessible::Role role)
        : QAccessibleWidget(button, role)
    {
    }

    QStringList actionNames() const override { return QStringList(pressAction()) + QAccessibleWidget::actionNames(); }

    void doAction(const QString& action) override
    {
        if (action == pressAction())
            static_cast<QAbstractButton*>(widget())->click();
        else
            QAccessibleWidget::doAction(action);
    }
};

} // namespace tw
