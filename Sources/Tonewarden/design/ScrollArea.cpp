#include "Tonewarden/design/ScrollArea.h"

#include <QScrollArea>

namespace tw {

QScrollArea* ScrollArea::vertical(QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not a stop of its own: the focus moving through its content scrolls it, and keys the
    // content leaves (Page Up, Page Down) still reach it. As a stop it would be an unnamed one.
    scroll->setFocusPolicy(Qt::NoFocus);
    return scroll;
}

} // namespace tw
