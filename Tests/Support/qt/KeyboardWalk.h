#pragma once

#include <QAccessible>

#include <algorithm>
#include <QApplication>
#include <QString>
#include <QTest>
#include <QWidget>

#include <vector>

namespace tw::test {

// Whether assistive technologies treat the widget as a control the user operates (a button, a
// menu button, a switch, a slider), which must carry a name saying what it does.
inline bool isOperatedControl(QAccessibleInterface* control)
{
    switch (control->role()) {
    case QAccessible::PushButton:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::CheckBox:
    case QAccessible::Slider:
        return true;
    default:
        return false;
    }
}

// Presses Tab from `start` until the focus comes back to a widget already reached (or leaves
// `within`), and returns the widgets the focus stopped on in order, `start` first.
inline std::vector<QWidget*> tabWalk(QWidget* start, const QWidget* within, int limit = 400)
{
    std::vector<QWidget*> reached;
    start->setFocus(Qt::TabFocusReason);
    for (QWidget* focus = QApplication::focusWidget(); focus && reached.size() < std::size_t(limit);) {
        if (std::find(reached.begin(), reached.end(), focus) != reached.end() || !within->isAncestorOf(focus))
            break;
        reached.push_back(focus);
        QTest::keyClick(focus, Qt::Key_Tab);
        for (int turn = 0; turn < 4; ++turn)
            QCoreApplication::processEvents();
        focus = QApplication::focusWidget();
    }
    return reached;
}

// The operated controls among `widgets` and in the accessibility tree under `root` (those not
// invisible) that have no accessible name, each described by its role and class.
inline std::vector<QString> unnamedControls(const std::vector<QWidget*>& widgets, QWidget* root)
{
    std::vector<QString> unnamed;
    auto check = [&](QAccessibleInterface* control) {
        if (control && isOperatedControl(control) && control->text(QAccessible::Name).trimmed().isEmpty())
            unnamed.push_back(QString("%1 %2").arg(int(control->role())).arg(
                control->object() ? control->object()->metaObject()->className() : "?"));
    };
    for (QWidget* widget : widgets)
        check(QAccessible::queryAccessibleInterface(widget));
    std::vector<QAccessibleInterface*> pending { QAccessible::queryAccessibleInterface(root) };
    while (!pending.empty()) {
        QAccessibleInterface* node = pending.back();
        pending.pop_back();
        if (!node || node->state().invisible)
            continue;
        check(node);
        for (int i = 0; i < node->childCount(); ++i)
            pending.push_back(node->child(i));
    }
    return unnamed;
}

} // namespace tw::test
