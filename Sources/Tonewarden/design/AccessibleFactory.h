#pragma once

#include <QAccessible>

namespace tw {

// Has assistive technology see every `Widget` through `Accessible`, made from the widget: the
// first call installs a factory for it with Qt, for the rest of the program; later calls do
// nothing. Called from the widget's constructor. Main thread only.
template <class Widget, class Accessible>
void provideAccessible()
{
    static const bool installed = [] {
        QAccessible::installFactory([](const QString&, QObject* object) -> QAccessibleInterface* {
            if (auto* widget = dynamic_cast<Widget*>(object))
                return new Accessible(widget);
            return nullptr;
        });
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace tw
