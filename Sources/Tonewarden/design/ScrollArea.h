#pragma once

class QScrollArea;
class QWidget;

namespace tw {

// The scroll area every window lays its scrolling content in: frameless, fitting its content to
// its width, scrolling vertically only, and no Tab stop of its own. Main thread only.
class ScrollArea {
public:
    ScrollArea() = delete;

    static QScrollArea* vertical(QWidget* parent = nullptr);
};

} // namespace tw
