/*
 * Owns the program's windows by identifier. The factory makes each window on its first open, and a
 * window is forgotten when it closes or is closed. Every open request goes through openWindow,
 * which reuses or creates a window and then activates it. Requests come from the environment hook,
 * the openMainWindow notification, Ctrl+0 and launch. A filter on each window watches Show and
 * Close: showing main either brings it forward or hands off to onboarding, and a close drops the
 * window's map entry.
 */
#include "Tonewarden/shell/TonewardenApp.h"

#include "Tonewarden/shell/ShellEnvironment.h"
#include "Tonewarden/shell/ShellNotifications.h"
#include "Tonewarden/shell/TonewardenAppDelegate.h"
#include "Tonewarden/state/AppState.h"

#include "Platform/Executor.h"
#include "Platform/Logger.h"
#include "Platform/Scheduler.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QEvent>
#include <QWidget>

namespace tw {

namespace {

    // Puts the window command on each window of the program as it is shown: an application
    // shortcut only fires while its action sits on a visible widget.
    class WindowCommandCarrier final : public QObject {
    public:
        WindowCommandCarrier(QAction* command, QObject* parent)
            : QObject(parent)
            , command_(command)
        {
            // Filters every object in the application, so the Show of each new window passes
            // through here.
            qApp->installEventFilter(this);
        }
        ~WindowCommandCarrier() override
        {
            // The application object may be gone already (an application outliving it).
            if (QCoreApplication* app = QCoreApplication::instance())
                app->removeEventFilter(this);
        }

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() != QEvent::Show || !watched->isWidgetType())
                return false;
            auto* window = static_cast<QWidget*>(watched);
            // Menus would list it as an item; tooltips never take keys.
            if (!window->isWindow() || qobject_cast<QMenu*>(window) || window->windowType() == Qt::ToolTip)
                return false;
            // Show arrives again each time a window reappears; this check keeps the action from
            // being added twice.
            if (!window->actions().contains(command_))
                window->addAction(command_);
            return false;
        }

    private:
        QAction* command_;
    };

} // namespace

TonewardenApp::TonewardenApp(ShellEnvironment& environment, WindowFactory factory, QObject* parent)
    : QObject(parent)
    , env_(environment)
    , factory_(std::move(factory))
    , delegate_(new TonewardenAppDelegate(environment, this))
{
    env_.openWindow = [this](const QString& identifier) { openWindow(identifier); };
    connect(&env_.notifications, &ShellNotifications::openMainWindow, this, [this](const QString& section) {
        // A main window made for this request starts at the section; an open one selects it itself.
        pendingSection_ = section;
        openWindow(mainWindowID);
        pendingSection_.clear();
    });

    auto* about = new QAction("About tonewarden", this);
    connect(about, &QAction::triggered, this, [] { TonewardenAppDelegate::showAboutPanel(); });
    auto* windowCommand = new QAction("tonewarden Window", this);
    windowCommand->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    windowCommand->setShortcutContext(Qt::ApplicationShortcut);
    connect(windowCommand, &QAction::triggered, this, [this] { openWindow(mainWindowID); });
    commands_ = { about, windowCommand };
    // Without an application object there is nothing to filter, so no carrier is made.
    if (qApp)
        new WindowCommandCarrier(windowCommand, this);
}

TonewardenApp::~TonewardenApp()
{
    // Windows still in the map are deleted; a QPointer whose window is already destroyed yields
    // null, and deleting null does nothing.
    for (auto& [id, window] : windows_)
        delete window.data();
}

void TonewardenApp::launch(bool statusAreaAvailable)
{
    delegate_->applicationDidFinishLaunching(statusAreaAvailable);
    openWindow(mainWindowID);
}

QWidget* TonewardenApp::window(const QString& identifier) const
{
    auto found = windows_.find(identifier);
    return found == windows_.end() ? nullptr : found->second.data();
}

QWidget* TonewardenApp::create(const QString& identifier, const QString& section)
{
    QWidget* made = nullptr;
    if (identifier == mainWindowID && factory_.makeMainWindow) {
        made = factory_.makeMainWindow(env_, section);
        // Only the main window receives both commands; other windows get the window command
        // through the carrier.
        if (made)
            made->addActions(commands_);
    } else if (identifier == onboardingWindowID && factory_.makeOnboardingWindow) {
        made = factory_.makeOnboardingWindow(env_, [this] {
            // The window calls this from its own button: leave it before it goes.
            env_.main.post([app = QPointer<TonewardenApp>(this)] {
                if (app)
                    app->finishOnboarding();
            });
        });
    }
    if (!made)
        return nullptr;
    // Closing deletes the window, after which its QPointer in windows_ reads null.
    made->setAttribute(Qt::WA_DeleteOnClose);
    made->setProperty(TonewardenAppDelegate::windowIdentifierProperty, identifier);
    // Lets eventFilter see this window's Show and Close.
    made->installEventFilter(this);
    windows_[identifier] = made;
    Logger("TonewardenApp").info("window " + identifier.toStdString() + " opened");
    return made;
}

void TonewardenApp::openWindow(const QString& identifier)
{
    QWidget* target = window(identifier);
    if (!target)
        target = create(identifier, pendingSection_);
    if (!target)
        return;
    activate(target);
}

void TonewardenApp::activate(QWidget* target)
{
    // A minimized window is restored, since show alone would leave it minimized.
    if (target->isMinimized())
        target->showNormal();
    else
        target->show();
    target->raise();
    target->activateWindow();
}

void TonewardenApp::closeWindow(const QString& identifier)
{
    if (QWidget* target = window(identifier)) {
        // Removed from the map before close, so the filter's Close branch has nothing left to
        // erase.
        windows_.erase(identifier);
        target->close();
    }
}

void TonewardenApp::handleMainWindowAppear()
{
    // With onboarding done, the raise is posted so it runs after the show has finished.
    if (env_.state.hasCompletedOnboarding()) {
        env_.main.post([app = QPointer<TonewardenApp>(this)] {
            if (!app)
                return;
            if (QWidget* main = app->window(mainWindowID)) {
                main->raise();
                main->activateWindow();
            }
        });
        return;
    }
    // The hand-off count stops the delegate from quitting in the gap between closing main and
    // opening onboarding, when no tracked window is visible.
    delegate_->beginWindowHandOff();
    env_.main.post([app = QPointer<TonewardenApp>(this)] {
        if (app)
            app->closeWindow(mainWindowID);
    });
    // Onboarding opens 50 ms after the close is posted, and the hand-off ends only once it is
    // open.
    env_.scheduler.after(std::chrono::milliseconds(50), [app = QPointer<TonewardenApp>(this)] {
        if (!app)
            return;
        app->openWindow(onboardingWindowID);
        app->delegate_->endWindowHandOff();
    });
}

void TonewardenApp::finishOnboarding()
{
    closeWindow(onboardingWindowID);
    openWindow(mainWindowID);
}

bool TonewardenApp::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;
    QString identifier = TonewardenAppDelegate::identifier(widget);
    // Only the main window held in windows_ counts; another widget carrying the main identifier is
    // ignored.
    if (event->type() == QEvent::Show && identifier == mainWindowID && window(mainWindowID) == widget)
        handleMainWindowAppear();
    else if (event->type() == QEvent::Close && window(identifier) == widget)
        windows_.erase(identifier);
    return false;
}

} // namespace tw
