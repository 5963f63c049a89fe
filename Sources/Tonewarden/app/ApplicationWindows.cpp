#include "Tonewarden/app/ApplicationWindows.h"

#include "Tonewarden/onboarding/OnboardingWindow.h"
#include "Tonewarden/shell/ShellEnvironment.h"

#include <QGuiApplication>
#include <QScreen>

namespace tw {

namespace {

// A new window opens in the middle of the screen unless the window system places it.
void centreOnScreen(QWidget* window)
{
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
}

} // namespace

WindowFactory applicationWindows(PermissionMonitor& permissions)
{
    WindowFactory factory = WindowFactory::standIns();
    factory.makeOnboardingWindow = [&permissions](ShellEnvironment& env, std::function<void()> onFinish) -> QWidget* {
        auto* window = new OnboardingWindow(env.state, permissions, std::move(onFinish));
        centreOnScreen(window);
        return window;
    };
    return factory;
}

} // namespace tw
