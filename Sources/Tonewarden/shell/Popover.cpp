#include "Tonewarden/shell/Popover.h"

#include "Tonewarden/design/AccessibleFactory.h"
#include "Tonewarden/design/ControlAccessible.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/shell/MixerPanel.h"
#include "Tonewarden/shell/ShellEnvironment.h"

#include "Platform/Scheduler.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace tw {

Popover::Popover(ShellEnvironment& environment, Kind kind, QWidget* parent)
    // Frameless either way: the window a Wayland session gets is the panel alone, without the
    // title bar Qt would draw on it.
    : QWidget(parent, (kind == Kind::popup ? Qt::Popup : Qt::Window) | Qt::FramelessWindowHint)
    , env_(environment)
    , kind_(kind)
{
    provideAccessible<Popover, WindowAccessible>();
    setObjectName("popover");
    // What a screen reader names the frame by, apart from the main window's.
    setWindowTitle("tonewarden mixer");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    panel_ = new MixerPanel(env_, this);
    panel_->setRestsWhileHidden(true);
    layout->addWidget(panel_);
    connect(panel_, &MixerPanel::contentSizeChanged, this, &Popover::fitToPanel);
    fitToPanel();
}

QPoint Popover::placement(const QRect& anchor, const QSize& size, const QRect& available)
{
    int x = anchor.center().x() - size.width() / 2;
    int y = anchor.bottom() + 1 + 4;
    if (available.isValid() && y + size.height() > available.bottom() + 1) {
        int above = anchor.top() - 4 - size.height();
        if (above >= available.top())
            y = above;
    }
    if (available.isValid()) {
        x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - size.width()));
        y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
    }
    return QPoint(x, y);
}

void Popover::showAt(const QRect& anchor)
{
    anchor_ = anchor;
    panel_->refreshNow();
    adjustSize();
    if (kind_ == Kind::popup) {
        QScreen* screen = QGuiApplication::screenAt(anchor.center());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        QRect available = screen ? screen->availableGeometry() : QRect();
        move(placement(anchor, size(), available));
    }
    show();
    raise();
    activateWindow();
    // The keyboard starts on the first control, told to assistive technology as the focus (Qt
    // focuses nothing in a popup that had no focus before). Given as for a click, so no focus
    // ring shows until the keyboard is used; a window not yet active takes it on activation.
    if (QWidget* first = firstStop())
        first->setFocus(Qt::MouseFocusReason);
}

QWidget* Popover::firstStop() const
{
    for (QWidget* widget = nextInFocusChain(); widget != this; widget = widget->nextInFocusChain())
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(this) && widget->isEnabled())
            return widget;
    return nullptr;
}

bool Popover::closedRecently(MonotonicTime now) const
{
    return closedAt_ && now - *closedAt_ < reopenGuard;
}

void Popover::closeFromIcon()
{
    close();
    closedAt_.reset();
}

void Popover::fitToPanel()
{
    adjustSize();
    if (isVisible() && kind_ == Kind::popup && anchor_.isValid()) {
        QScreen* screen = this->screen();
        move(placement(anchor_, size(), screen ? screen->availableGeometry() : QRect()));
    }
}

// A click elsewhere takes the activation from the window a Wayland session gets; it closes then,
// as the popup closes on a click outside it (and a click on the icon right after does not open
// it again). Its own menus leave it active.
void Popover::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && kind_ == Kind::window && isVisible() && !isActiveWindow())
        close();
}

void Popover::hideEvent(QHideEvent* event)
{
    closedAt_ = env_.scheduler.now();
    QWidget::hideEvent(event);
}

// A popup closes on Escape by itself; the window a Wayland session gets must do it too. A
// control that uses Escape itself (an open menu) takes it first.
void Popover::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Cancel)) {
        close();
        closedAt_.reset(); // no click closed it: the icon's next click opens it at once
        return;
    }
    QWidget::keyPressEvent(event);
}

void Popover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Color::canvasBG());
}

} // namespace tw
