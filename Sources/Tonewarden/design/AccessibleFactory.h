#pragma once

#include <QAccessible>
#include <QMetaObject>

namespace tw {

// The interfaces of our widgets for assistive technology, installed with Qt once: one factory
// that hands each widget the interface of the most derived of its classes that has one (a
// disclosure header its own, the other tiles the tiles' one). A class with an interface of its
// own declares Q_OBJECT, which is how its place among its bases is known. Main thread only.
class AccessibleFactory {
public:
    using Make = QAccessibleInterface* (*)(QObject* object); // null when the object is not one

    AccessibleFactory() = delete;

    // `make` serves the objects of a class that lies `depth` classes below QObject.
    static void add(Make make, int depth);
    static int depth(const QMetaObject& type);
};

// Has assistive technology see every `Widget` (and every subclass without an interface of its
// own) through `Accessible`, made from the widget. The first call adds it, for the rest of the
// program; later calls do nothing. Called from the widget's constructor, before anything there
// asks Qt for the widget's interface (setting a name does), which Qt keeps. Main thread only.
template <class Widget, class Accessible>
void provideAccessible()
{
    static const bool installed = [] {
        AccessibleFactory::add(
            [](QObject* object) -> QAccessibleInterface* {
                if (auto* widget = dynamic_cast<Widget*>(object))
                    return new Accessible(widget);
                return nullptr;
            },
            AccessibleFactory::depth(Widget::staticMetaObject));
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace tw
