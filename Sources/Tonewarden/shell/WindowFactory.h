#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace tw {

struct ShellEnvironment;

// How the application builds its two windows: the composition root plugs in the main window
// and the onboarding window, the shell's tests plain stand-ins. Each function returns a new
// top-level widget that the application owns from then on; an empty function makes no window.
struct WindowFactory {
    // The window "main", starting at `initialSection` (a section's raw value; empty for the
    // first). The window selects a section itself on every openMainWindow notification.
    std::function<QWidget*(ShellEnvironment&, const QString& initialSection)> makeMainWindow;
    // The window "onboarding"; it calls `onFinish` once, right after the state records that
    // onboarding is complete.
    std::function<QWidget*(ShellEnvironment&, std::function<void()> onFinish)> makeOnboardingWindow;
};

} // namespace tw
