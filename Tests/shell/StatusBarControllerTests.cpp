/*
 * Tests the status-item side of the shell: the right-click menu a StatusBarController builds over
 * the fixture's AppState, the tray icon artwork, the remaining-time text and where the popover is
 * placed. Each fixture test calls make() for the state, and controller() then builds the
 * controller lazily over environment(), so state set up before that first call is what the menu
 * starts from. Later changes reach the menu only through turn(), which runs the refreshes posted
 * on the virtual main executor, while scheduler.advance() moves the virtual clock that the sleep
 * timer and the popover guard read. Between aboutToShow and aboutToHide the menu counts as open,
 * and its items stay as they were until it closes.
 */
#include "shell/ShellFixture.h"

#include "Support/qt/Ink.h"

#include "Tonewarden/design/ApplicationLook.h"
#include "Tonewarden/shell/Popover.h"
#include "Tonewarden/shell/RemainingTime.h"
#include "Tonewarden/shell/StatusBarController.h"
#include "Tonewarden/shell/StatusItemIcon.h"
#include "Tonewarden/shell/TonewardenAppDelegate.h"
#include "Tonewarden/shell/Updater.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>

namespace tw::test {
namespace {

using ::testing::ElementsAre;

// Adds menu readers to the shell fixture; each goes through controller(), so calling any of them
// creates the controller if no step has yet.
struct StatusBarControllerTest : ShellTest {
    StatusBarController& controller()
    {
        // Built once and kept, so every helper reads the same menu; the first call also makes the
        // environment and, through it, the state if make() has not run.
        if (!controller_)
            controller_ = std::make_unique<StatusBarController>(environment(), false);
        return *controller_;
    }
    std::vector<QString> titles()
    {
        std::vector<QString> out;
        // Separators read as "---", so a test can assert the whole layout, gaps included, as one
        // list.
        for (QAction* action : controller().rightClickMenu()->actions())
            out.push_back(action->isSeparator() ? QString("---") : action->text());
        return out;
    }
    QAction* item(const QString& title)
    {
        // A prefix is enough, so a title carrying the time left, such as "Sleep Timer · 30:00", is
        // still found as "Sleep Timer"; the first match in menu order wins.
        for (QAction* action : controller().rightClickMenu()->actions())
            if (action->text() == title || action->text().startsWith(title))
                return action;
        return nullptr;
    }
    std::vector<QString> submenu(const QString& title)
    {
        std::vector<QString> out;
        QAction* holder = item(title);
        // A missing title and an item without a submenu both give an empty list, just like an
        // empty submenu.
        if (!holder || !holder->menu())
            return out;
        for (QAction* action : holder->menu()->actions())
            out.push_back(action->iconText() + (action->isChecked() ? " ✓" : ""));
        return out;
    }
    // Every item of the menu and of its submenus, watched: a rebuild deletes them.
    static std::vector<QPointer<QAction>> items(QMenu* menu)
    {
        std::vector<QPointer<QAction>> out;
        // Goes one level deep: the menu's items and those of their direct submenus, each held in a
        // QPointer that turns null once its action is destroyed.
        for (QAction* action : menu->actions()) {
            out.emplace_back(action);
            if (action->menu())
                for (QAction* inner : action->menu()->actions())
                    out.emplace_back(inner);
        }
        return out;
    }
    // The menu holds the very items it held when `watched` was taken.
    static void expectSameItems(QMenu* menu, const std::vector<QPointer<QAction>>& watched, const char* when)
    {
        // Actions removed with deleteLater are only destroyed when deferred deletions run;
        // flushing them here makes a rebuilt menu show up as null pointers.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(std::count(watched.begin(), watched.end(), nullptr), 0) << when << ": items were deleted";
        std::vector<QAction*> now;
        for (const QPointer<QAction>& action : items(menu))
            now.push_back(action.data());
        std::vector<QAction*> before(watched.begin(), watched.end());
        // The same pointers in the same order, so no item was replaced, added, removed or moved;
        // matching titles alone would not show that.
        EXPECT_EQ(now, before) << when;
    }
    // Declared in the derived fixture, so it is destroyed before the base fixture's environment
    // and state that it uses.
    std::unique_ptr<StatusBarController> controller_;
};

TEST_F(StatusBarControllerTest, MenuAtRest)
{
    make();
    // Without the profiles a fresh store starts with, the Profiles submenu is empty and the titles
    // are the fixed layout.
    removeProfiles();
    EXPECT_THAT(titles(), ElementsAre("Open tonewarden Window", "---", "Engage Whisper Mode", "Sleep Timer", "Profiles",
                              "---", "Settings…", "About tonewarden", "Check for Updates…", "---", "Quit tonewarden"));
    EXPECT_EQ(item("Open tonewarden Window")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_0));
    EXPECT_EQ(item("Settings…")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(item("Quit tonewarden")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Five durations, none checked, as no sleep timer runs at rest.
    EXPECT_THAT(submenu("Sleep Timer"), ElementsAre("15 minutes", "30 minutes", "45 minutes", "60 minutes", "90 minutes"));
    EXPECT_TRUE(submenu("Profiles").empty());
}

TEST_F(StatusBarControllerTest, MenuFollowsWhisperModeAndTheSleepTimer)
{
    make();
    // The controller exists before the change, so the new title only appears once turn() runs the
    // refresh that the change posted.
    controller();
    state->toggleWhisperMode();
    turn();
    EXPECT_EQ(titles()[2], "Restore from Whisper Mode");
    item("Restore from Whisper Mode")->trigger();
    EXPECT_FALSE(state->isWhisperMode());

    // The second duration, 30 minutes, starts the timer; the title then carries 30:00 and the
    // submenu shrinks to one cancel item.
    item("Sleep Timer")->menu()->actions().at(1)->trigger();
    turn();
    ASSERT_TRUE(state->sleepTimerEndsAt());
    EXPECT_EQ(titles()[3], "Sleep Timer · 30:00");
    EXPECT_THAT(submenu("Sleep Timer"), ElementsAre("Cancel sleep timer"));
    // Leaves 754 s of the 1800: 754 = 12 × 60 + 34, shown as 12:34.
    scheduler.advance(std::chrono::seconds(30 * 60 - 754));
    // Announcing the opening is what refreshes the time left here; no turn() runs.
    emit controller().rightClickMenu()->aboutToShow();
    EXPECT_EQ(titles()[3], "Sleep Timer · 12:34") << "the menu opens with the time left now";
    // Without this close the menu would still count as open and the refresh after the cancel below
    // would be held back.
    emit controller().rightClickMenu()->aboutToHide(); // choosing an item closes the menu

    // While the timer runs, the only submenu item, index 0, cancels it; the five durations then
    // come back.
    item("Sleep Timer")->menu()->actions().at(0)->trigger();
    turn();
    EXPECT_EQ(titles()[3], "Sleep Timer");
    EXPECT_EQ(submenu("Sleep Timer").size(), 5u);
}

TEST_F(StatusBarControllerTest, AnOpenMenuIsASnapshotUntilItCloses)
{
    make();
    removeProfiles();
    controller();
    QMenu* menu = controller().rightClickMenu();
    emit menu->aboutToShow();
    ASSERT_TRUE(controller().isMenuOpen());
    // The pointers and titles taken at opening are the reference for every later check.
    const std::vector<QPointer<QAction>> opened = items(menu);
    const std::vector<QString> openedTitles = titles();

    // What the menu shows changes while the user reads it.
    state->toggleWhisperMode();
    // Together with Whisper Mode, these change four items at once: the timer title, the Profiles
    // submenu and the update item.
    state->startSleepTimer(30);
    state->addProfile("Evening");
    latestVersion.setValue("999.0.0");
    turn();
    // Half a second on the virtual clock; with the five single seconds below, the timer is 5.5 s
    // in.
    scheduler.advance(std::chrono::milliseconds(500));
    expectSameItems(menu, opened, "no item is replaced under the pointer");
    EXPECT_EQ(titles(), openedTitles);
    EXPECT_TRUE(submenu("Profiles").empty());

    // The host announces the same opening again: the items it shows are still the menu's.
    emit menu->aboutToShow();
    // A repeated announcement soon after the first counts as the same opening, not as a reason to
    // rebuild.
    expectSameItems(menu, opened, "a second announcement of the opening");
    EXPECT_EQ(titles(), openedTitles);

    // The sleep timer steps every second while the menu stays open.
    for (int second = 1; second <= 5; ++second) {
        // Each second would change the timer's title, yet the items and titles must stay those
        // taken at opening.
        scheduler.advance(std::chrono::seconds(1));
        turn();
        std::string when = "second " + std::to_string(second) + " of the sleep timer";
        expectSameItems(menu, opened, when.c_str());
        EXPECT_EQ(titles(), openedTitles) << when;
    }

    // Closing releases the held changes; turn() runs the refresh they were waiting on.
    emit menu->aboutToHide();
    turn();
    EXPECT_FALSE(controller().isMenuOpen());
    EXPECT_EQ(titles()[2], "Restore from Whisper Mode") << "what changed while open is taken in once closed";
    // 1800 s less 5.5 s leaves 1794.5 s; the fraction is dropped and 1794 s = 29 × 60 + 54.
    EXPECT_EQ(titles()[3], "Sleep Timer · 29:54") << "5.5 s into the timer";
    EXPECT_THAT(submenu("Profiles"), ElementsAre("Evening"));
    // Index 8 is the update item, retitled by the newer version set while the menu was open.
    EXPECT_EQ(titles()[8], "Download update…");

    // Nothing new: the next opening keeps the same items.
    state->cancelSleepTimer();
    // The cancel's refresh runs while the menu is closed, so the menu is already current before
    // the next opening.
    turn();
    const std::vector<QPointer<QAction>> closed = items(menu);
    emit menu->aboutToShow();
    // An opening with nothing changed since the last rebuild must reuse the items as they are.
    expectSameItems(menu, closed, "an opening with nothing new");
}

TEST_F(StatusBarControllerTest, AnOpeningWhoseCloseWasNeverAnnouncedDoesNotKeepTheMenuStale)
{
    make();
    controller();
    QMenu* menu = controller().rightClickMenu();
    // Only the opening is announced, so the controller still treats the menu as open when the
    // state changes.
    emit menu->aboutToShow(); // and no close follows
    state->toggleWhisperMode();
    turn();
    // Waiting the full repeatedOpeningWindow makes the next announcement a new opening rather than
    // a repeat, so the held Whisper change is taken in.
    scheduler.advance(StatusBarController::repeatedOpeningWindow);
    emit menu->aboutToShow();
    EXPECT_EQ(titles()[2], "Restore from Whisper Mode") << "a later announcement is a new opening";
}

TEST_F(StatusBarControllerTest, TheWhisperImageFollowsThePaletteOfTheMenuQtDraws)
{
    make();
    QMenu* menu = controller().rightClickMenu();
    QAction* whisper = item("Engage Whisper Mode");
    ASSERT_FALSE(whisper->icon().isNull());

    // A light palette set colour by colour, then the application's dark one, so the glyph is
    // checked on both.
    QPalette breeze; // KDE's light menus
    breeze.setColor(QPalette::Window, QColor("#eff0f1"));
    breeze.setColor(QPalette::Base, QColor("#fcfcfc"));
    breeze.setColor(QPalette::Text, QColor("#232629"));
    breeze.setColor(QPalette::WindowText, QColor("#232629"));
    breeze.setColor(QPalette::ButtonText, QColor("#232629"));
    breeze.setColor(QPalette::Highlight, QColor("#3daee9"));
    breeze.setColor(QPalette::HighlightedText, QColor("#ffffff"));
    breeze.setColor(QPalette::Disabled, QPalette::Text, QColor("#a0a1a3"));
    for (const QPalette& palette : { breeze, ApplicationLook::darkPalette() }) {
        menu->setPalette(palette);
        // As the menu shows it, the glyph stands out from what lies under it: the same menu
        // with a clear image in its place.
        QImage shown = menu->grab().toImage();
        QIcon image = whisper->icon();
        QPixmap clear(16, 16);
        clear.fill(Qt::transparent);
        // A fully transparent 16×16 image in the glyph's place gives the same menu with nothing
        // drawn there; the original icon goes back right after the grab.
        whisper->setIcon(QIcon(clear));
        QImage under = menu->grab().toImage();
        whisper->setIcon(image);
        // The largest per-pixel contrast between the two grabs must reach 4.5, so some of the
        // glyph stands out that strongly from what lies under it.
        double strongest = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                strongest = std::max(strongest, contrastRatio(shown.pixelColor(x, y), under.pixelColor(x, y)));
        EXPECT_GE(strongest, 4.5) << "text colour " << palette.color(QPalette::Text).name().toStdString();
        // In each state, the colour text takes there.
        struct State {
            QIcon::Mode mode;
            QColor ink;
        };
        // Normal, Active and Disabled modes must each be drawn in the text colour of that state:
        // Text, HighlightedText and disabled Text.
        for (const State& state : { State { QIcon::Normal, palette.color(QPalette::Text) },
                 State { QIcon::Active, palette.color(QPalette::HighlightedText) },
                 State { QIcon::Disabled, palette.color(QPalette::Disabled, QPalette::Text) } })
            EXPECT_EQ(inkOf(whisper->icon().pixmap(QSize(16, 16), state.mode).toImage()).rgb(), state.ink.rgb()) << state.mode;
    }
}

TEST(StatusItemIconTest, FollowsThePanelItSitsIn)
{
    QPalette light;
    light.setColor(QPalette::Window, QColor(0xef, 0xf0, 0xf1));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x31, 0x36, 0x3b));
    struct Case {
        const char* desktop;
        const QPalette& palette;
        StatusItemIcon::Panel panel;
    };
    using Panel = StatusItemIcon::Panel;
    // The first three desktops give a dark panel whatever the palette; the others, and an empty
    // desktop name, follow the lightness of the palette's Window colour.
    const Case cases[] {
        { "GNOME", light, Panel::dark }, // its top bar is dark whatever the theme
        { "ubuntu:GNOME", light, Panel::dark },
        { "X-Cinnamon", light, Panel::dark },
        { "KDE", light, Panel::light },
        { "KDE", dark, Panel::dark },
        { "XFCE", light, Panel::light },
        { "", dark, Panel::dark },
        { "", light, Panel::light },
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatusItemIcon::panel(c.desktop, c.palette), c.panel) << c.desktop;

    // The status area gets the artwork drawn to stand out from the panel, filling the size it
    // asks for.
    auto expectDrawnFor = [](const QIcon& icon, Panel panel) {
        // Both tray sizes, 16 and 22 pixels, must come back at exactly the size asked for.
        for (int size : { 16, 22 }) {
            QImage image = icon.pixmap(QSize(size, size)).toImage();
            ASSERT_EQ(image.size(), QSize(size, size));
            EXPECT_GT(image.pixelColor(size / 2, 0).alpha(), 0) << "the disc reaches the top at " << size;
            QColor ink = inkOf(image);
            ASSERT_TRUE(ink.isValid());
            // Dark ink on a light panel and light ink on a dark one, with a lightness of 0.5 as
            // the split.
            EXPECT_EQ(ink.lightnessF() < 0.5, panel == Panel::light) << "at " << size;
        }
    };
    for (Panel panel : { Panel::light, Panel::dark }) {
        expectDrawnFor(StatusItemIcon::icon(panel), panel);
        // With no theme supplying the symbolic icon, the QIcon has no name, so a host gets only
        // pixels.
        EXPECT_TRUE(StatusItemIcon::icon(panel).name().isEmpty()) << "no symbolic icon installed";
    }

    // With the symbolic icon installed the item carries its name too, for a StatusNotifier host
    // that loads icons by name and tints them; the pixels it hands over stay drawn for the panel.
    QTemporaryDir themes;
    // A minimal theme in a temporary directory: an index declaring one scalable 16-pixel
    // directory, and a plain circle SVG under the symbolic name.
    QDir(themes.path()).mkpath("hicolor/symbolic/apps");
    {
        QFile index(themes.filePath("hicolor/index.theme"));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=hicolor\nDirectories=symbolic/apps\n\n[symbolic/apps]\nSize=16\nType=Scalable\n");
        QFile icon(themes.filePath(QString("hicolor/symbolic/apps/") + StatusItemIcon::symbolicName + ".svg"));
        ASSERT_TRUE(icon.open(QIODevice::WriteOnly));
        icon.write("<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><circle cx='8' cy='8' r='8'/></svg>");
    }
    // The process-wide theme search paths and theme name are saved here and put back at the end,
    // so later tests see the system theme.
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    QIcon::setThemeSearchPaths({ themes.path() });
    QIcon::setThemeName("hicolor");
    for (Panel panel : { Panel::light, Panel::dark }) {
        QIcon icon = StatusItemIcon::icon(panel);
        // Now the icon carries the symbolic name, yet its pixels must still carry the ink matched
        // to the panel.
        EXPECT_EQ(icon.name(), StatusItemIcon::symbolicName);
        expectDrawnFor(icon, panel);
    }
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(themeName);
}

TEST(StatusMenuRemainingTime, DropsTheFractionAndNeverGoesBelowZero)
{
    Date now(1000);
    // 754 s = 12 × 60 + 34; 59.9 s drops to 59 s, 3599.5 s to 3599 s = 59:59 and 61.9 s to 61 s =
    // 1:01; a past end shows 0:00, and minutes are not carried into hours, so 5400 s is 90:00.
    EXPECT_EQ(RemainingTime::format(now.addingSeconds(754), now), "12:34");
    EXPECT_EQ(RemainingTime::format(now.addingSeconds(59.9), now), "0:59");
    EXPECT_EQ(RemainingTime::format(now.addingSeconds(-5), now), "0:00");
    EXPECT_EQ(RemainingTime::format(now.addingSeconds(5400), now), "90:00");
    EXPECT_EQ(RemainingTime::format(now.addingSeconds(3599.5), now), "59:59");
    EXPECT_EQ(RemainingTime::format(now.addingSeconds(61.9), now), "1:01");
}

TEST_F(StatusBarControllerTest, ProfilesWithOneActive)
{
    make();
    removeProfiles();
    state->addProfile("Focus & Flow");
    // A duplicate name becomes a second profile; ids, not names, tell them apart, so only the
    // second one is checked.
    state->addProfile("Focus & Flow");
    state->addProfile("Evening");
    Uuid second = state->profiles()[1].id;
    state->applyProfile(second);
    controller();
    EXPECT_THAT(submenu("Profiles"), ElementsAre("Focus & Flow", "Focus & Flow ✓", "Evening"));

    QAction* first = item("Profiles")->menu()->actions().at(0);
    // Each profile item carries its id as a string in its data, and triggering the item applies
    // that id.
    EXPECT_EQ(first->data().toString().toStdString(), state->profiles()[0].id.string());
    first->trigger();
    EXPECT_EQ(state->activeProfileID(), state->profiles()[0].id);

    // A string that is not an id changes nothing: the first profile stays active.
    controller().applyProfile("not a uuid");
    EXPECT_EQ(state->activeProfileID(), state->profiles()[0].id);
}

TEST_F(StatusBarControllerTest, ActiveProfileThatNamesNoProfileChecksNothing)
{
    make();
    removeProfiles();
    state->addProfile("One");
    state->applyProfile(state->profiles()[0].id);
    // The active id may now name a profile that no longer exists; the new "Two" must not show as
    // checked on that account.
    state->deleteProfile(state->profiles()[0].id);
    state->addProfile("Two");
    // The controller is first built here, from the state as it now stands.
    EXPECT_THAT(submenu("Profiles"), ElementsAre("Two"));
}

TEST_F(StatusBarControllerTest, UpdateItemAndAction)
{
    make();
    // Set before the controller exists; the update item's title depends on whether the latest
    // version is newer than this one.
    QCoreApplication::setApplicationVersion("1.2.9");
    controller();
    latestVersion.setValue(std::string("1.3.0"));
    turn();
    EXPECT_EQ(titles()[8], "Download update…");
    latestVersion.setValue(std::string("1.2.9"));
    turn();
    EXPECT_EQ(titles()[8], "Check for Updates…");

    // Four checks follow: the default base, an https base, an ftp base and a string that is no
    // address; only the first two open anything, each the base followed by download.
    item("Check for Updates…")->trigger();
    defaults.setString(ProductLinks::webBaseKey, "https://mirror.example/tw/");
    controller().checkForUpdates();
    defaults.setString(ProductLinks::webBaseKey, "ftp://mirror.example");
    controller().checkForUpdates();
    defaults.setString(ProductLinks::webBaseKey, "not a base");
    controller().checkForUpdates();
    EXPECT_THAT(urls.opened(), ElementsAre("https://tonewarden.example/download", "https://mirror.example/tw/download"));
}

TEST_F(StatusBarControllerTest, AnUpdaterTakesOverTheUpdateAction)
{
    struct CountingUpdater final : Updater {
        int checks = 0;
        void checkForUpdates() override { ++checks; }
    } updater;
    make();
    // The updater is shared process-wide, so it is cleared right after the call and never outlives
    // this stack object.
    TonewardenAppDelegate::setSharedUpdater(&updater);
    controller().checkForUpdates();
    TonewardenAppDelegate::setSharedUpdater(nullptr);
    EXPECT_EQ(updater.checks, 1);
    EXPECT_TRUE(urls.opened().empty());
}

TEST_F(StatusBarControllerTest, WindowItemsPostTheOpenRequest)
{
    make();
    // Both window items must post openMainWindow rather than open a window directly; the spy
    // records the argument of each post.
    QSignalSpy spy(&notifications, &ShellNotifications::openMainWindow);
    item("Open tonewarden Window")->trigger();
    item("Settings…")->trigger();
    ASSERT_EQ(spy.count(), 2);
    // The plain window request carries a null string, while Settings names its page.
    EXPECT_TRUE(spy[0][0].toString().isNull());
    EXPECT_EQ(spy[1][0].toString(), "Settings");
    item("Quit tonewarden")->trigger();
    // Quit goes to the fixture's quit callback, which is counted in quits.
    EXPECT_EQ(quits, 1);
}

TEST_F(StatusBarControllerTest, LeftClickTogglesThePopoverButNotRightAfterAnOutsideClickClosedIt)
{
    make();
    Popover* popover = controller().popover();
    // Trigger is a plain left click on the icon; with no guard running, each click toggles the
    // popover.
    controller().handleActivation(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(popover->isVisible());
    controller().handleActivation(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(popover->isVisible());
    controller().handleActivation(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(popover->isVisible()) << "the icon's own click closed it: the next one opens it";

    // A click outside (on the icon, in another program) closes the popup first; the same
    // click then arrives as an activation and must not open it again.
    popover->hide();
    // The hide above stands in for the popup closing on an outside click; a Trigger within
    // Popover::reopenGuard is taken as that same click and ignored.
    controller().handleActivation(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(popover->isVisible());
    // Once the guard has passed on the virtual clock, a click opens the popover again.
    scheduler.advance(Popover::reopenGuard);
    controller().handleActivation(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(popover->isVisible());
    popover->hide();
}

TEST(PopoverPlacement, HangsBelowTheIconAndStaysOnScreen)
{
    QRect screen(0, 0, 1280, 800);
    QSize size(340, 400);
    // The expected values fit centring: the icon's QRect centre x is (600 + 623) / 2 = 611, less
    // half of 340 gives 441; y 28 is 4 pixels below the icon's 24-pixel height.
    EXPECT_EQ(Popover::placement(QRect(600, 0, 24, 24), size, screen), QPoint(441, 28));
    // Near the right edge x is held at 1280 - 340 = 940 so the popover stays whole on screen; at
    // the left edge it is held at 0.
    EXPECT_EQ(Popover::placement(QRect(1260, 0, 20, 24), size, screen).x(), 1280 - 340);
    EXPECT_EQ(Popover::placement(QRect(0, 0, 20, 24), size, screen).x(), 0);
    // A panel at the bottom: above the icon.
    EXPECT_EQ(Popover::placement(QRect(600, 776, 24, 24), size, screen).y(), 776 - 4 - 400);
}

} // namespace
} // namespace tw::test
