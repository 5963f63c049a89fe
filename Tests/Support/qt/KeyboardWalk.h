#pragma once

#include <QAccessible>

#include <algorithm>
#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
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

// What a screen reader would misread among `widgets` (the stops of a Tab walk, whatever they
// are) and among the objects in the accessibility tree under `root` (those not invisible): a
// stop or an operated control without a name, anything whose description says its name again
// (read twice), and an on/off control (a checkable button) that does not read as a check box
// with its checked state. Each described by its role and class, and the name it repeats.
inline std::vector<QString> misreadControls(const std::vector<QWidget*>& widgets, QWidget* root)
{
    std::vector<QString> misread;
    auto describe = [](QAccessibleInterface* node) {
        return QString("%1 %2").arg(int(node->role())).arg(node->object() ? node->object()->metaObject()->className() : "?");
    };
    auto check = [&](QAccessibleInterface* node, bool stop) {
        if (!node)
            return;
        const QString name = node->text(QAccessible::Name).trimmed();
        if ((stop || isOperatedControl(node)) && name.isEmpty())
            misread.push_back(describe(node) + " unnamed");
        if (!name.isEmpty() && node->text(QAccessible::Description).trimmed() == name)
            misread.push_back(describe(node) + " '" + name + "' twice");
        auto* button = qobject_cast<QAbstractButton*>(node->object());
        if (button && button->isCheckable()
            && (node->role() != QAccessible::CheckBox || bool(node->state().checked) != button->isChecked()))
            misread.push_back(describe(node) + " '" + name + "' without its on/off state");
    };
    for (QWidget* widget : widgets)
        check(QAccessible::queryAccessibleInterface(widget), true);
    std::vector<QAccessibleInterface*> pending { QAccessible::queryAccessibleInterface(root) };
    while (!pending.empty()) {
        QAccessibleInterface* node = pending.back();
        pending.pop_back();
        if (!node || node->state().invisible)
            continue;
        check(node, false);
        for (int i = 0; i < node->childCount(); ++i)
            pending.push_back(node->child(i));
    }
    return misread;
}

// The widgets of `among` that `reached` holds, in the order reached: for a list whose items
// are `among` in screen order, Tab follows the screen when this gives `among` back.
inline std::vector<QWidget*> reachedAmong(const std::vector<QWidget*>& reached, const std::vector<QWidget*>& among)
{
    std::vector<QWidget*> out;
    for (QWidget* widget : reached)
        if (std::find(among.begin(), among.end(), widget) != among.end())
            out.push_back(widget);
    return out;
}

// The objects of the focus events Qt hands to assistive technology while it lives, in order
// (what a screen reader is told has the focus). One at a time.
class FocusAnnouncements {
public:
    FocusAnnouncements()
        : wasActive_(QAccessible::isActive())
    {
        announced().clear();
        previous_ = QAccessible::installUpdateHandler(&record);
        QAccessible::setActive(true);
    }
    ~FocusAnnouncements()
    {
        QAccessible::installUpdateHandler(previous_);
        QAccessible::setActive(wasActive_);
    }
    FocusAnnouncements(const FocusAnnouncements&) = delete;
    FocusAnnouncements& operator=(const FocusAnnouncements&) = delete;

    // The object named by the last focus event; null before any.
    QObject* last() const { return announced().empty() ? nullptr : announced().back().object.data(); }
    // What the last focus event names for assistive technology: the object, or its child (an
    // entry of a menu) when the event names one; null before any or once the object is gone.
    QAccessibleInterface* lastInterface() const
    {
        if (announced().empty() || !announced().back().object)
            return nullptr;
        QAccessibleInterface* object = QAccessible::queryAccessibleInterface(announced().back().object);
        const int child = announced().back().child;
        return object && child >= 0 ? object->child(child) : object;
    }

private:
    struct Told {
        QPointer<QObject> object;
        int child; // -1: the object itself
    };
    static std::vector<Told>& announced()
    {
        static std::vector<Told> events;
        return events;
    }
    static void record(QAccessibleEvent* event)
    {
        if (event->type() == QAccessible::Focus)
            announced().push_back({ event->object(), event->child() });
    }

    bool wasActive_;
    QAccessible::UpdateHandler previous_;
};

} // namespace tw::test
