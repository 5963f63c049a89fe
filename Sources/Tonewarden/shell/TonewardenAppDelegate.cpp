/*
 * Tracks the visible main and onboarding windows to choose the activation policy and to decide
 * when the program quits. Launch records whether a status area exists, starts out as accessory,
 * posts creation of the status bar controller and installs an application-wide filter. Activating
 * a tracked window refreshes the policy at once. Hiding or closing one refreshes it on a later
 * turn, and a close also checks whether to quit. Hand-off calls bracket gaps with no tracked
 * window shown, holding the quit off.
 */
#include "Tonewarden/shell/TonewardenAppDelegate.h"

#include "Tonewarden/shell/ShellEnvironment.h"
#include "Tonewarden/shell/StatusBarController.h"
#include "Tonewarden/shell/VersionCheck.h"

#include "Platform/Executor.h"
#include "Platform/Logger.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

namespace tw {

namespace {
    Updater*& updaterSlot()
    {
        // A function-local static, reached only through sharedUpdater and setSharedUpdater.
        static Updater* updater = nullptr;
        return updater;
    }
}

const QSet<QString>& TonewardenAppDelegate::trackedWindowIdentifiers()
{
    static const QSet<QString> identifiers { "main", "onboarding" };
    return identifiers;
}

QString TonewardenAppDelegate::identifier(const QWidget* window)
{
    // A null window, or one without the property, gives an empty string, which matches no tracked
    // identifier.
    return window ? window->property(windowIdentifierProperty).toString() : QString();
}

Updater* TonewardenAppDelegate::sharedUpdater() { return updaterSlot(); }

void TonewardenAppDelegate::setSharedUpdater(Updater* updater) { updaterSlot() = updater; }

void TonewardenAppDelegate::showAboutPanel()
{
    // One panel at a time: a later request brings it forward. Closing it frees it (on a later
    // turn, so a hidden one is already on its way out).
    static QPointer<QMessageBox> shown;
    // A null pointer means the panel was never made or is already freed; a hidden one is replaced,
    // not reshown.
    if (!shown || shown->isHidden()) {
        shown = new QMessageBox(QMessageBox::NoIcon, "About tonewarden",
            QString("tonewarden %1\n\nEvery application gets a volume of its own.")
                .arg(QString::fromStdString(VersionCheck::appVersion())),
            QMessageBox::Close);
        shown->setTextFormat(Qt::PlainText);
        shown->setAttribute(Qt::WA_DeleteOnClose);
        shown->setModal(false);
    }
    shown->show();
    shown->raise();
    shown->activateWindow();
}

TonewardenAppDelegate::TonewardenAppDelegate(ShellEnvironment& environment, QObject* parent)
    : QObject(parent)
    , env_(environment)
{
}

TonewardenAppDelegate::~TonewardenAppDelegate()
{
    // The filter is removed only if it was installed and the application object still exists.
    if (observing_ && qApp)
        qApp->removeEventFilter(this);
    delete statusBarController_;
}

void TonewardenAppDelegate::applicationDidFinishLaunching(bool statusAreaAvailable)
{
    statusAreaAvailable_ = statusAreaAvailable;
    policy_ = ActivationPolicy::accessory;
    emit activationPolicyChanged();
    setSharedUpdater(nullptr);

    if (statusAreaAvailable) {
        env_.main.post([delegate = QPointer<TonewardenAppDelegate>(this)] {
            // The check keeps a repeated launch from making a second controller.
            if (delegate && !delegate->statusBarController_)
                delegate->statusBarController_ = new StatusBarController(delegate->env_);
        });
    } else {
        Logger("TonewardenApp").log("no status area on this desktop; the main window stays open and closing it quits");
    }
    // The delegate decides when the last window is gone: Qt's own rule would quit in the gap
    // while the main window gives way to onboarding.
    QApplication::setQuitOnLastWindowClosed(false);

    // observing_ keeps a repeated launch from installing the filter twice.
    if (!observing_ && qApp) {
        qApp->installEventFilter(this);
        observing_ = true;
    }
}

void TonewardenAppDelegate::refreshActivationPolicy()
{
    ActivationPolicy wanted = ActivationPolicy::accessory;
    // Any one visible tracked window makes the policy regular; with none, it stays accessory.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && trackedWindowIdentifiers().contains(identifier(window))) {
            wanted = ActivationPolicy::regular;
            break;
        }
    }
    // The signal fires only on an actual change.
    if (wanted == policy_)
        return;
    policy_ = wanted;
    emit activationPolicyChanged();
}

void TonewardenAppDelegate::beginWindowHandOff() { ++handOffs_; }

void TonewardenAppDelegate::endWindowHandOff()
{
    // An end without a matching begin leaves the count at zero instead of going below it.
    if (handOffs_ > 0)
        --handOffs_;
    quitIfNoWindowLeft();
}

void TonewardenAppDelegate::quitIfNoWindowLeft()
{
    // With a status area, the program keeps running with no window open.
    if (statusAreaAvailable_ || handOffs_ > 0)
        return;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && trackedWindowIdentifiers().contains(identifier(window)))
            return;
    }
    Logger("TonewardenApp").info("the last window closed; quitting");
    if (env_.quit)
        env_.quit();
}

bool TonewardenAppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    QEvent::Type type = event->type();
    if (type != QEvent::WindowActivate && type != QEvent::Close && type != QEvent::Hide)
        return false;
    auto* window = qobject_cast<QWidget*>(watched);
    if (!window || !window->isWindow() || !trackedWindowIdentifiers().contains(identifier(window)))
        return false;
    if (type == QEvent::WindowActivate) {
        refreshActivationPolicy();
    } else {
        // After the window has stopped being visible.
        const bool closed = type == QEvent::Close;
        env_.main.post([delegate = QPointer<TonewardenAppDelegate>(this), closed] {
            if (!delegate)
                return;
            delegate->refreshActivationPolicy();
            if (closed)
                delegate->quitIfNoWindowLeft();
        });
    }
    // Events always continue on to the window.
    return false;
}

} // namespace tw
