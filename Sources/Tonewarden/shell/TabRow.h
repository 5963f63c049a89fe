#pragma once

#include "Tonewarden/integrations/BrowserTab.h"

#include <QWidget>

#include <functional>

namespace tw {

class Transition;

// One tab in the full browser tab list: letter badge, title (shortened in the middle), the
// "active" mark for the current tab of a window, and an arrow that shows under the pointer.
// The hover's background and arrow fade in and out over 0.12 s. The whole row is the click
// target. Main thread only.
class TabRow final : public QWidget {
    Q_OBJECT

public:
    TabRow(const BrowserTab& tab, std::function<void()> onClick, QWidget* parent = nullptr);

    void setTab(const BrowserTab& tab);
    const BrowserTab& tab() const { return tab_; }
    bool isHovering() const { return hovering_; }
    // How much of the hover's background and arrow is drawn now: 0 none ... 1 all.
    qreal hoverAmount() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setHovering(bool hovering);
    QRectF titleRect() const;

    BrowserTab tab_;
    std::function<void()> onClick_;
    bool hovering_ = false;
    bool pressed_ = false;
    Transition* hover_;
};

} // namespace tw
