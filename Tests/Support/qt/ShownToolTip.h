#pragma once

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QString>
#include <QWidget>

namespace tw::test {

// Qt's tooltip window, when one shows.
inline QWidget* shownToolTipWindow()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String("qtooltip_label") && window->isVisible())
            return window;
    }
    return nullptr;
}

// The tooltip the pointer at `at` (in `widget`'s coordinates) brings up, as the tooltip window
// shows it and assistive technology reads that window; empty when none shows. Qt asks the
// widget under the pointer, then its parents, until one has a tooltip.
inline QString toolTipAt(QWidget& widget, QPoint at)
{
    // Qt fades a tooltip out after a while; the last one is gone at once.
    if (QWidget* last = shownToolTipWindow())
        last->hide();
    QWidget* target = widget.childAt(at);
    if (!target)
        target = &widget;
    QHelpEvent event(QEvent::ToolTip, target->mapFrom(&widget, at), widget.mapToGlobal(at));
    QApplication::sendEvent(target, &event);
    QWidget* window = shownToolTipWindow();
    if (!window)
        return {};
    QString shown = QAccessible::queryAccessibleInterface(window)->text(QAccessible::Name);
    window->hide();
    return shown;
}

// What assistive technology reads as the widget's description.
inline QString accessibleDescription(QWidget& widget)
{
    return QAccessible::queryAccessibleInterface(&widget)->text(QAccessible::Description);
}

// What assistive technology reads as the widget's name.
inline QString accessibleName(QWidget& widget)
{
    return QAccessible::queryAccessibleInterface(&widget)->text(QAccessible::Name);
}

} // namespace tw::test
