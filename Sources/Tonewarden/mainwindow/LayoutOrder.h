#pragma once

#include <QBoxLayout>
#include <QWidget>

namespace tw {

// Puts a widget at a position of a box layout, moving it there when the layout already holds
// it, so keyed views can reorder their children without recreating them. Main thread only.
inline void placeInLayout(QBoxLayout* layout, int index, QWidget* widget)
{
    if (layout->indexOf(widget) == index)
        return;
    layout->removeWidget(widget);
    layout->insertWidget(index, widget);
}

} // namespace tw
