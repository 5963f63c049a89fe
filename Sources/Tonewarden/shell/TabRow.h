#pragma once

#include "Tonewarden/integrations/BrowserTab.h"
#include "Tonewarden/design/TileButton.h"

#include <functional>

namespace tw {

class Transition;

// One tab in the full browser tab list: letter badge, title (shortened in the middle), the
// "active" mark for the current tab of a window, and an arrow that shows under the pointer.
// The hover's background and arrow fade in and out over 0.12 s. The whole row is the click
// target; from the keyboard it is a tab stop that Return or Space clicks. Main thread only.
class TabRow final : public TileButton {
    Q_OBJECT

public:
    TabRow(const BrowserTab& tab, std::function<void()> onClick, QWidget* parent = nullptr);

    void setTab(const BrowserTab& tab);
    const BrowserTab& tab() const { return tab_; }
    // How much of the hover's background and arrow is drawn now: 0 none ... 1 all.
    qreal hoverAmount() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hoverChanged() override;
    QPainterPath focusOutline() const override;

private:
    QRectF titleRect() const;

    BrowserTab tab_;
    Transition* hover_;
};

} // namespace tw
