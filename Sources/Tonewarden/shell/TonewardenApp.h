#pragma once

#include "Tonewarden/shell/WindowFactory.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <map>

class QAction;
class QWidget;

namespace tw {

class TonewardenAppDelegate;
struct ShellEnvironment;

// The application: its two windows ("main" and "onboarding"), its two commands ("About
// tonewarden" and "tonewarden Window"), the answer to the openMainWindow notification and the
// launch. The main window carries both commands (it offers them in its primary menu); every
// other window of the program carries "tonewarden Window", so Ctrl+0 works from any of them
// (onboarding, the popover, the About panel), also while the main window is closed. It
// installs itself as the environment's openWindow action. At launch the main window is
// presented; each time it appears it is brought forward, or, while onboarding is not
// complete, closed again with the onboarding window opening 0.05 s later.
//
// Threads: main thread only. The environment outlives the application.
class TonewardenApp final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* mainWindowID = "main";
    static constexpr const char* onboardingWindowID = "onboarding";

    TonewardenApp(ShellEnvironment& environment, WindowFactory factory, QObject* parent = nullptr);
    ~TonewardenApp() override;

    // Windows made from now on come from this factory.
    void setWindowFactory(WindowFactory factory) { factory_ = std::move(factory); }

    // Runs the delegate's launch, then presents the main window.
    void launch(bool statusAreaAvailable);

    // Opens the window (creating it when closed, bringing it forward when open), then
    // activates it. Unknown identifiers do nothing.
    void openWindow(const QString& identifier);
    void closeWindow(const QString& identifier);
    // The open window with this identifier, or null.
    QWidget* window(const QString& identifier) const;

    TonewardenAppDelegate& delegate() const { return *delegate_; }
    // "About tonewarden" and "tonewarden Window" (Ctrl+0), attached to the main window.
    const QList<QAction*>& commands() const { return commands_; }
    QAction* windowCommand() const { return commands_.back(); }

    // What the main window does each time it is shown, and the onboarding window's finish.
    void handleMainWindowAppear();
    void finishOnboarding();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* create(const QString& identifier, const QString& section);
    void activate(QWidget* window);

    ShellEnvironment& env_;
    WindowFactory factory_;
    TonewardenAppDelegate* delegate_;
    std::map<QString, QPointer<QWidget>> windows_;
    QList<QAction*> commands_;
    QString pendingSection_;
};

} // namespace tw
