#include "Tonewarden/shell/StatusBarController.h"

#include "Tonewarden/design/ChoiceMenu.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/shell/LatestVersion.h"
#include "Tonewarden/design/MenuText.h"
#include "Tonewarden/shell/Popover.h"
#include "Tonewarden/shell/ProductLinks.h"
#include "Tonewarden/shell/RemainingTime.h"
#include "Tonewarden/shell/ShellEnvironment.h"
#include "Tonewarden/shell/ShellNotifications.h"
#include "Tonewarden/shell/StatusItemIcon.h"
#include "Tonewarden/design/ShushIcon.h"
#include "Tonewarden/design/TemplateIconEngine.h"
#include "Tonewarden/shell/TonewardenAppDelegate.h"
#include "Tonewarden/shell/Updater.h"
#include "Tonewarden/state/AppState.h"

#include "Platform/Executor.h"
#include "Platform/Scheduler.h"
#include "Platform/UrlOpener.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>

namespace tw {

const StatusBarController::SleepPreset StatusBarController::sleepPresets[5] = {
    { "15 minutes", 15 },
    { "30 minutes", 30 },
    { "45 minutes", 45 },
    { "60 minutes", 60 },
    { "90 minutes", 90 },
};

namespace {
    // The Whisper Mode item's image. A menu the desktop draws from our description of it shows
    // an icon by name when it has one: the installed symbolic glyph, which it colours as its
    // own menu. Without the name it shows our pixels on a menu whose colours we are not told,
    // so they are the neutral grey. A menu Qt draws shows the glyph in that menu's palette, in
    // each state of the item.
    QIcon whisperImage(const TemplateImage& image, QMenu* menu)
    {
        QString name = QIcon::hasThemeIcon(ShushIcon::symbolicName) ? QString(ShushIcon::symbolicName) : QString();
        return image.icon(
            [shownIn = QPointer<QMenu>(menu)](QIcon::Mode mode) {
                if (!shownIn || shownIn->platformMenu())
                    return Color::neutralGlyph();
                return TemplateIconEngine::paletteColor(shownIn->palette(), mode);
            },
            name);
    }

    // Popups cannot be placed at screen coordinates on Wayland, and its trays report no
    // icon geometry: there the panel is a small window of its own.
    Popover::Kind popoverKind()
    {
        return QGuiApplication::platformName().startsWith("wayland") ? Popover::Kind::window : Popover::Kind::popup;
    }
}

StatusBarController::StatusBarController(ShellEnvironment& environment, bool showIcon, QObject* parent)
    : QObject(parent)
    , env_(environment)
{
    rightClickMenu_ = new QMenu;
    // The status area asks for the menu just before showing it: it is rebuilt then, so the
    // sleep timer's remaining time is that of the moment it opens.
    connect(rightClickMenu_, &QMenu::aboutToShow, this, &StatusBarController::menuOpening);
    connect(rightClickMenu_, &QMenu::aboutToHide, this, &StatusBarController::menuClosed);
    if (showIcon) {
        statusItem_ = new QSystemTrayIcon(this);
        statusItem_->setIcon(StatusItemIcon::icon(StatusItemIcon::currentPanel()));
        statusItem_->setToolTip("tonewarden");
        statusItem_->setContextMenu(rightClickMenu_);
        connect(statusItem_, &QSystemTrayIcon::activated, this, &StatusBarController::handleActivation);
    }
    popover_ = new Popover(env_, popoverKind());
    rebuildMenu();

    AppState& state = env_.state;
    for (auto signal : { &AppState::isWhisperModeChanged, &AppState::sleepTimerEndsAtChanged, &AppState::profilesChanged,
             &AppState::activeProfileIDChanged })
        connect(&state, signal, this, &StatusBarController::scheduleMenuRebuild);
    connect(&env_.latestVersion, &LatestVersion::changed, this, &StatusBarController::scheduleMenuRebuild);

    if (statusItem_)
        statusItem_->show();
}

StatusBarController::~StatusBarController()
{
    delete popover_;
    if (statusItem_)
        statusItem_->setContextMenu(nullptr);
    delete rightClickMenu_;
}

void StatusBarController::menuOpening()
{
    // The host may already show the items of the first announcement: replacing them now would
    // leave it pointing at items that are gone.
    MonotonicTime now = env_.scheduler.now();
    if (menuOpen_ && now - openedAt_ < repeatedOpeningWindow)
        return;
    rebuildMenu();
    menuOpen_ = true;
    changedWhileOpen_ = false;
    openedAt_ = now;
}

void StatusBarController::menuClosed()
{
    menuOpen_ = false;
    if (changedWhileOpen_) {
        changedWhileOpen_ = false;
        scheduleMenuRebuild();
    }
}

void StatusBarController::scheduleMenuRebuild()
{
    if (menuOpen_) {
        changedWhileOpen_ = true;
        return;
    }
    if (rebuildPending_)
        return;
    rebuildPending_ = true;
    env_.main.post([controller = QPointer<StatusBarController>(this)] {
        if (controller && controller->rebuildPending_ && !controller->menuOpen_)
            controller->rebuildMenu();
    });
}

StatusBarController::MenuSnapshot StatusBarController::snapshot() const
{
    const AppState& state = env_.state;
    MenuSnapshot shot;
    shot.whisper = state.isWhisperMode();
    const auto& endsAt = state.sleepTimerEndsAt();
    shot.sleepRunning = endsAt.has_value();
    shot.sleepTitle = "Sleep Timer";
    if (endsAt)
        shot.sleepTitle += QStringLiteral(" · ") + RemainingTime::format(*endsAt, state.now());
    for (const auto& profile : state.profiles())
        shot.profiles.emplace_back(MenuText::escaped(profile.name), QString::fromStdString(profile.id.string()),
            state.activeProfileID() == profile.id);
    shot.updateKnown = env_.latestVersion.isNewerKnown();
    return shot;
}

void StatusBarController::rebuildMenu()
{
    rebuildPending_ = false;
    MenuSnapshot shot = snapshot();
    if (shown_ == shot)
        return;
    shown_ = shot;
    QMenu& menu = *rightClickMenu_;
    menu.clear();
    // Submenus of the previous build go with it.
    for (QMenu* old : menu.findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        old->deleteLater();

    QAction* open = menu.addAction("Open tonewarden Window", this, &StatusBarController::openMainWindow);
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    menu.addSeparator();

    QAction* whisper = menu.addAction(shot.whisper ? "Restore from Whisper Mode" : "Engage Whisper Mode", this,
        &StatusBarController::toggleWhisper);
    if (auto image = ShushIcon::menuImage(15))
        whisper->setIcon(whisperImage(*image, &menu));

    QMenu* sleep = new QMenu(shot.sleepTitle, &menu);
    if (shot.sleepRunning) {
        sleep->addAction("Cancel sleep timer", this, &StatusBarController::cancelSleep);
    } else {
        for (const auto& preset : sleepPresets) {
            QAction* item = sleep->addAction(preset.title);
            item->setData(qlonglong(preset.minutes));
            std::int64_t minutes = preset.minutes;
            connect(item, &QAction::triggered, this, [this, minutes] { sleepFor(minutes); });
        }
    }
    menu.addMenu(sleep);

    // Checkable entries, as a status area's own menu shows them; drawn here, they look like the
    // program's other menus that pick one.
    auto* profiles = new ChoiceMenu(&menu);
    profiles->setTitle("Profiles");
    for (const auto& [name, id, active] : shot.profiles) {
        QAction* item = profiles->addChoice(name, active);
        item->setData(id);
        connect(item, &QAction::triggered, this, [this, id = id] { applyProfile(id); });
    }
    menu.addMenu(profiles);
    menu.addSeparator();

    QAction* settings = menu.addAction("Settings…", this, &StatusBarController::openSettings);
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    menu.addAction("About tonewarden", this, &StatusBarController::openAbout);
    menu.addAction(shot.updateKnown ? "Download update…" : "Check for Updates…", this,
        qOverload<>(&StatusBarController::checkForUpdates));
    menu.addSeparator();
    QAction* quitItem = menu.addAction("Quit tonewarden", this, &StatusBarController::quit);
    quitItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
}

void StatusBarController::handleActivation(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::Unknown:
        togglePopover();
        break;
    case QSystemTrayIcon::Context:
        // The status area shows the attached menu itself and announces it (aboutToShow);
        // on some the click arrives after the menu has opened, and an open menu stays as is.
        if (!menuOpen_)
            rebuildMenu();
        break;
    default:
        break;
    }
}

void StatusBarController::togglePopover()
{
    if (popover_->isVisible()) {
        popover_->closeFromIcon();
        return;
    }
    if (popover_->closedRecently(env_.scheduler.now()))
        return;
    QRect anchor = statusItem_ ? statusItem_->geometry() : QRect();
    if (!anchor.isValid() || anchor.isEmpty())
        anchor = QRect(QCursor::pos(), QSize(1, 1));
    popover_->showAt(anchor);
}

void StatusBarController::checkForUpdates(ShellEnvironment& environment)
{
    if (Updater* updater = TonewardenAppDelegate::sharedUpdater()) {
        updater->checkForUpdates();
        return;
    }
    if (auto url = environment.links.downloadURL())
        environment.urlOpener.open(*url);
}

void StatusBarController::openMainWindow() { env_.notifications.postOpenMainWindow(); }

void StatusBarController::toggleWhisper() { env_.state.toggleWhisperMode(); }

void StatusBarController::sleepFor(std::int64_t minutes) { env_.state.startSleepTimer(minutes); }

void StatusBarController::cancelSleep() { env_.state.cancelSleepTimer(); }

void StatusBarController::applyProfile(const QString& profileID)
{
    if (auto id = Uuid::parse(profileID.toStdString()))
        env_.state.applyProfile(*id);
}

void StatusBarController::openSettings() { env_.notifications.postOpenMainWindow("Settings"); }

void StatusBarController::openAbout() { TonewardenAppDelegate::showAboutPanel(); }

void StatusBarController::checkForUpdates() { checkForUpdates(env_); }

void StatusBarController::quit()
{
    if (env_.quit)
        env_.quit();
}

} // namespace tw
