#pragma once

#include "Tonewarden/integrations/BrowserTab.h"

#include <QWidget>

#include <functional>

namespace tw {

// One tab in the full browser tab list: letter badge, title (shortened in the middle), the
// "active" mark for the current tab of a window, and an arrow that shows under the pointer.
// The whole row is the click target. Main thread only.
class TabRow final : public QWidget {
    Q_OBJECT

public:
    TabRow(const BrowserTab& tab, std::function<void()> onClick, QWidget* parent = nullptr);

    void setTab(const BrowserTab& tab);
    const BrowserTab& tab() const { return tab_; }
    bool isHovering() const { return hovering_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    BrowserTab tab_;
    std::function<void()> onClick_;
    bool hovering_ = false;
    bool pressed_ = false;
};

} // namespace tw
