/*
 * Tests the main window's sections and shell: the raw names of sections and how strictly they are
 * parsed, open requests carried in a QVariant, switching by sidebar click, key or call, the
 * sidebar as seen by assistive technology and how its selection moves, the window's fixed sizes,
 * the update banner driven by the shell's latest version, the sidebar's badges and status lines,
 * and that reassigning unchanged model values causes no repaint or layout. Most tests build a
 * MainWindow on makeContext, drive it with QTest events and let it settle before checking.
 */
#include "MainWindowFixture.h"
#include "Support/qt/ManualAnimationDriver.h"
#include "Support/qt/RepaintCounter.h"

#include "Tonewarden/mainwindow/ActivityCanvas.h"
#include "Tonewarden/mainwindow/MainCanvas.h"
#include "Tonewarden/mainwindow/MainWindow.h"
#include "Tonewarden/mainwindow/MixerCanvas.h"
#include "Tonewarden/mainwindow/PreferencesCanvas.h"
#include "Tonewarden/mainwindow/Sidebar.h"
#include "Tonewarden/mainwindow/SidebarItem.h"
#include "Tonewarden/mainwindow/UpdateBanner.h"
#include "Tonewarden/design/DesignSystem.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <functional>

namespace tw::test {
namespace {

using Section = MainWindow::Section;

TEST(MainWindowSectionTest, RawValuesAndGroups)
{
    // Listed in declared order, so one pass checks each raw value both ways and also yields the
    // order allCases must return.
    const std::vector<std::pair<Section, std::string>> cases {
        { Section::mixer, "Mixer" },
        { Section::profiles, "Profiles" },
        { Section::activity, "Activity" },
        { Section::duck, "Auto-Duck" },
        { Section::focus, "Focus" },
        { Section::settings, "Settings" },
    };
    std::vector<Section> order;
    for (const auto& [section, raw] : cases) {
        EXPECT_EQ(MainWindowSections::rawValue(section), raw);
        EXPECT_EQ(MainWindowSections::fromRawValue(raw), section) << raw;
        order.push_back(section);
    }
    EXPECT_EQ(MainWindowSections::allCases(), order);
    // Settings is the only section outside the primary group; it sits in the footer instead.
    EXPECT_EQ(MainWindowSections::primarySections(),
        (std::vector<Section> { Section::mixer, Section::profiles, Section::activity, Section::duck, Section::focus }));
    EXPECT_EQ(MainWindowSections::footerSections(), std::vector<Section> { Section::settings });
}

TEST(MainWindowSectionTest, OnlyExactRawValuesNameASection)
{
    // Parsing is exact: a different case, a leading or trailing space, another spelling of the
    // hyphenated name, an empty string or an unknown word all give no section.
    for (const char* raw : { "settings", "SETTINGS", " Settings", "Settings ", "Auto-duck", "AutoDuck", "", "General" })
        EXPECT_EQ(MainWindowSections::fromRawValue(raw), std::nullopt) << '"' << raw << '"';
}

TEST(MainWindowSectionTest, OpenRequestNamesASectionOnlyWithAStringObject)
{
    // Only a QVariant holding a QString is read; an empty variant, an int, a byte array or a
    // string list give nothing even when they carry the right text.
    EXPECT_EQ(MainWindow::sectionFromRequest(QVariant()), std::nullopt);
    EXPECT_EQ(MainWindow::sectionFromRequest(QVariant(3)), std::nullopt);
    EXPECT_EQ(MainWindow::sectionFromRequest(QVariant(QByteArray("Settings"))), std::nullopt);
    EXPECT_EQ(MainWindow::sectionFromRequest(QVariant(QStringList { "Settings" })), std::nullopt);
    EXPECT_EQ(MainWindow::sectionFromRequest(QVariant(QString("settings"))), std::nullopt);
    EXPECT_EQ(MainWindow::sectionFromRequest(QVariant(QString("Settings"))), Section::settings);
    EXPECT_EQ(MainWindow::sectionFromRequest(QVariant(QString("Auto-Duck"))), Section::duck);
}

TEST_F(MainWindowTest, OpenRequestSelectsTheNamedSectionAndIgnoresTheRest)
{
    MainWindow window(makeContext());
    // A new window opens on the mixer.
    EXPECT_EQ(window.section(), Section::mixer);
    EXPECT_NE(qobject_cast<MixerCanvas*>(window.canvas()->canvas()), nullptr);

    // Requests that name no section leave the current one in place instead of resetting it.
    for (QVariant ignored : { QVariant(), QVariant(1), QVariant(QString("settings")), QVariant(QString(" Settings")) }) {
        window.openMainWindow(ignored);
        EXPECT_EQ(window.section(), Section::mixer);
    }

    // A null QString and an empty one are both ignored.
    window.openMainWindow(QString());
    window.openMainWindow(QString(""));
    EXPECT_EQ(window.section(), Section::mixer);

    window.openMainWindow(QString("Settings"));
    EXPECT_EQ(window.section(), Section::settings);
    EXPECT_NE(qobject_cast<PreferencesCanvas*>(window.canvas()->canvas()), nullptr);
    // The sidebar's selection follows the section, whichever way it was chosen.
    EXPECT_TRUE(window.sidebar()->item(Section::settings)->isSelected());
    EXPECT_FALSE(window.sidebar()->item(Section::mixer)->isSelected());

    window.openMainWindow(QString("Auto-Duck"));
    EXPECT_EQ(window.section(), Section::duck);
}

TEST_F(MainWindowTest, SidebarClickSwitchesAndEachSwitchBuildsTheCanvasAfresh)
{
    MainWindow window(makeContext());
    window.resize(1040, 660);
    window.show();
    QTest::mouseClick(window.sidebar()->item(Section::activity), Qt::LeftButton);
    EXPECT_EQ(window.section(), Section::activity);
    // A QPointer turns null when its widget is deleted, so this one shows whether switching away
    // destroyed the canvas.
    QPointer<QWidget> first = window.canvas()->canvas();
    EXPECT_NE(qobject_cast<ActivityCanvas*>(first.data()), nullptr);

    window.setSection(Section::mixer);
    EXPECT_TRUE(first.isNull()) << "the previous canvas is discarded";
    // Coming back builds a new canvas of the right type rather than leaving the section empty.
    window.setSection(Section::activity);
    EXPECT_NE(window.canvas()->canvas(), nullptr);
    EXPECT_NE(qobject_cast<ActivityCanvas*>(window.canvas()->canvas()), nullptr);
}

// To assistive technology the sidebar is one page tab list of every section, and the item of
// the section shown is the selected one, however it was chosen (the keyboard, the pointer, an
// open request).
TEST_F(MainWindowTest, TheSidebarItemOfTheSectionShownIsTheSelectedPageTab)
{
    MainWindow window(makeContext());
    window.resize(1040, 660);
    window.show();
    // The window must be active for QTest key presses to reach the focused sidebar item.
    QApplication::setActiveWindow(&window);
    const std::vector<Section> all { Section::mixer, Section::profiles, Section::activity, Section::duck, Section::focus,
        Section::settings };
    struct Case {
        Section section;
        std::function<void(SidebarItem*)> choose;
    };
    // Focus is set first, with a tab reason, so the Space press lands on the item as it would
    // after tabbing to it.
    auto key = [](SidebarItem* item) {
        item->setFocus(Qt::TabFocusReason);
        QTest::keyClick(item, Qt::Key_Space);
    };
    auto pointer = [](SidebarItem* item) { QTest::mouseClick(item, Qt::LeftButton); };
    // One case per way of choosing: key on profiles, pointer on settings, a direct setSection call
    // on focus.
    for (const Case& c : { Case { Section::profiles, key }, Case { Section::settings, pointer },
             Case { Section::focus, [&](SidebarItem*) { window.setSection(Section::focus); } } }) {
        SCOPED_TRACE(int(c.section));
        c.choose(window.sidebar()->item(c.section));
        ASSERT_EQ(window.section(), c.section);
        // The item's accessible parent is the tab list itself.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(window.sidebar()->item(c.section))->parent();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->role(), QAccessible::PageTabList);
        // The list holds every section, footer included: six tabs in allCases order.
        ASSERT_EQ(list->childCount(), int(all.size()));
        for (std::size_t i = 0; i < all.size(); ++i) {
            QAccessibleInterface* tab = list->child(int(i));
            EXPECT_EQ(tab->object(), window.sidebar()->item(all[i]));
            EXPECT_EQ(tab->role(), QAccessible::PageTab);
            EXPECT_TRUE(tab->state().selectable);
            // Exactly the tab of the section just chosen is selected; the message names the
            // failing tab.
            EXPECT_EQ(bool(tab->state().selected), all[i] == c.section) << tab->text(QAccessible::Name).toStdString();
        }
    }
}

TEST_F(MainWindowTest, OpenRequestMovesTheSidebarAtOnceWhereAClickSprings)
{
    MainWindow window(makeContext());
    window.resize(1040, 660);
    window.show();
    // Takes over animation timing so the test advances time by hand; 16 ms is about one frame.
    ManualAnimationDriver driver;
    Sidebar* sidebar = window.sidebar();

    window.openMainWindow(QString("Settings"));
    // An open request sets selection amounts straight to their end values, 1 on the new item and 0
    // on the old one.
    EXPECT_EQ(sidebar->item(Section::settings)->selectionAmount(), 1);
    EXPECT_EQ(sidebar->item(Section::mixer)->selectionAmount(), 0);
    driver.advance(16);
    EXPECT_FALSE(driver.isRunning()) << "nothing moves after an open request";

    QTest::mouseClick(sidebar->item(Section::activity), Qt::LeftButton);
    // After 64 ms of a click's spring the new item is partway selected, between 0 and 1, and the
    // driver is still running.
    driver.advance(64);
    EXPECT_GT(sidebar->item(Section::activity)->selectionAmount(), 0);
    EXPECT_LT(sidebar->item(Section::activity)->selectionAmount(), 1);
    EXPECT_TRUE(driver.isRunning());
}

TEST_F(MainWindowTest, WindowHasItsMinimumSizeAndAFixedSidebar)
{
    MainWindow window(makeContext());
    window.show();
    EXPECT_EQ(window.minimumSize(), QSize(1040, 660));
    window.resize(1400, 800);
    // Lets the resize reach the layout before the sidebar's width is read: it stays at 200 however
    // wide the window grows.
    settle();
    EXPECT_EQ(window.sidebar()->width(), 200);
}

TEST_F(MainWindowTest, UpdateBannerFollowsTheLatestVersion)
{
    // The banner compares the shell's latest version with this application version, so the test
    // sets one and clears it at the end.
    QApplication::setApplicationVersion("1.2");
    MainWindow window(makeContext());
    EXPECT_FALSE(window.showsUpdateBanner());

    // Equal versions, 1.2 and 1.2.0, show no banner; only a newer one does.
    shell.setLatest("1.2.0");
    EXPECT_FALSE(window.showsUpdateBanner());
    shell.setLatest("1.2.1");
    EXPECT_TRUE(window.showsUpdateBanner());
    EXPECT_EQ(window.updateBanner()->text(), QString("Update available — v1.2.1"));

    // Each click calls the shell's checkForUpdates, so two clicks count two checks.
    QTest::mouseClick(window.updateBanner()->updateButton(), Qt::LeftButton);
    QTest::mouseClick(window.updateBanner()->updateButton(), Qt::LeftButton);
    EXPECT_EQ(shell.updateChecks, 2);

    // Clearing the latest version hides the banner again.
    shell.setLatest(std::nullopt);
    EXPECT_FALSE(window.showsUpdateBanner());
    // Restored so tests that run later see no application version.
    QApplication::setApplicationVersion(QString());
}

TEST(UpdateBannerTest, ShowsOnlyForANewerVersion)
{
    struct Case {
        std::string current;
        std::optional<std::string> latest;
        bool shows;
    };
    // Versions compare by number, not as text: 1.10 is newer than 1.9, and 1.2 equals 1.2.0. A
    // prerelease of a higher version counts as newer, while 2.0-beta against 2.0 does not, and a
    // latest with no number never shows.
    const Case cases[] {
        { "1.2", std::nullopt, false },
        { "0.0.0", std::nullopt, false },
        { "1.2", "1.2.0", false },
        { "1.2", "1.2.1", true },
        { "1.10", "1.9", false },
        { "1.9", "2.0-beta", true },
        { "2.0", "2.0-beta", false },
        { "0.0.0", "0.0.1", true },
        { "1.0", "beta", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateBanner::shows(c.current, c.latest), c.shows) << c.current << " / " << c.latest.value_or("nil");
    EXPECT_EQ(UpdateBanner::text(std::string("1.2.1")), QString("Update available — v1.2.1"));
    // With no latest version the text still ends with "v" and no number after it.
    EXPECT_EQ(UpdateBanner::text(std::nullopt), QString("Update available — v"));
}

TEST(SidebarTest, BadgeOnlyOnTheMixerRowWhileSomethingIsLive)
{
    // No section shows a badge with nothing live, and only the mixer shows one with something
    // live.
    for (Section section : MainWindowSections::allCases()) {
        EXPECT_EQ(Sidebar::badge(section, 0), std::nullopt);
        if (section != Section::mixer) {
            EXPECT_EQ(Sidebar::badge(section, 12), std::nullopt);
        }
    }
    EXPECT_EQ(Sidebar::badge(Section::mixer, 1), 1);
    EXPECT_EQ(Sidebar::badge(Section::mixer, 12), 12);
    // Singular at one source, plural otherwise.
    EXPECT_EQ(Sidebar::liveText(1), QString("1 source active"));
    EXPECT_EQ(Sidebar::liveText(12), QString("12 sources active"));
    EXPECT_EQ(Sidebar::liveText(2), QString("2 sources active"));
}

TEST_F(MainWindowTest, SidebarStatusLinesFollowLiveAndDucking)
{
    makeContext();
    // The sidebar is built on the model alone; its second argument decides whether the simulated
    // tag shows.
    Sidebar sidebar(*state, false);
    EXPECT_FALSE(sidebar.showsLiveLine());
    EXPECT_FALSE(sidebar.showsDuckLine());
    EXPECT_FALSE(sidebar.showsSimulatedTag());
    EXPECT_TRUE(Sidebar(*state, true).showsSimulatedTag()) << "the demo applications are marked as such";
    EXPECT_EQ(sidebar.item(Section::mixer)->badge(), std::nullopt);

    // The first list is every application, the second the ones playing: one live source gives the
    // live line and a badge of 1 on the mixer only.
    tick({ "com.spotify.client", "org.mozilla.firefox" }, { "com.spotify.client" });
    settle();
    EXPECT_TRUE(sidebar.showsLiveLine());
    EXPECT_EQ(sidebar.liveLineText(), QString("1 source active"));
    EXPECT_EQ(sidebar.item(Section::mixer)->badge(), 1);
    EXPECT_EQ(sidebar.item(Section::activity)->badge(), std::nullopt);

    // A meeting application on the microphone ducks the music.
    tick({ "com.spotify.client", "us.zoom.xos" }, { "com.spotify.client", "us.zoom.xos" }, { "us.zoom.xos" });
    settle();
    // Checked first so the duck line test below fails for the sidebar, not for the model.
    ASSERT_TRUE(state->isDucking());
    EXPECT_TRUE(sidebar.showsLiveLine());
    EXPECT_EQ(sidebar.liveLineText(), QString("2 sources active"));
    EXPECT_TRUE(sidebar.showsDuckLine());
}

TEST_F(MainWindowTest, SelectedRowKeepsItsBackgroundUnderThePointer)
{
    // Built on its own, outside any window, so its background can be read in isolation.
    SidebarItem item("Mixer", "slider.horizontal.3", Color::brandSage());
    item.resize(184, 32);
    item.show();
    EXPECT_EQ(item.backgroundColor(), QColor(Qt::transparent));
    // Sending the enter event directly marks the item hovered without moving a real pointer.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&item, &enter);
    EXPECT_EQ(item.backgroundColor(), Color::cardBGHover());
    // Selection wins over hover: the selected background replaces the hover colour while the
    // pointer is still on it.
    item.setSelected(true);
    EXPECT_EQ(item.backgroundColor(), Color::white(0.04));
}

} // namespace
} // namespace tw::test

namespace tw::test {
namespace {

// The model notifies on every assignment, also of an unchanged value, every detection tick.
// A window handed what it already shows must neither repaint nor lay out, on any section
// that shows live values.
TEST_F(MainWindowTest, AnUnchangedModelNeitherRepaintsNorLaysOutTheWindow)
{
    // The mixer and activity sections show live values, so these are the two checked.
    for (Section section : { Section::mixer, Section::activity }) {
        SCOPED_TRACE(int(section));
        MainWindow window(makeContext());
        window.resize(1120, 720);
        window.setSection(section);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Assigns the same applications, devices, empty now-playing and tabs each time; runDue
        // flushes the scheduler's due work, then settle lets the views refresh.
        auto assignSameValues = [&] {
            tick({ "com.spotify.client", "org.mozilla.firefox", "com.apple.Music" },
                { "com.spotify.client", "com.apple.Music" });
            state->onDevices({ device("speakers", "Speakers", true, 70), device("phones", "Headphones", false, 71) });
            state->onNowPlaying(std::nullopt);
            state->onTabs({});
            scheduler.runDue();
            settle();
        };
        // The first call brings the window to these values; only the second, identical call is
        // measured.
        assignSameValues();
        // Layout settles one level of the tree per event-loop turn.
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents();
        // Created after layout has settled, so it records only what the repeated assignment
        // causes.
        RepaintCounter counter(window);
        assignSameValues();
        EXPECT_THAT(counter.paints(), testing::IsEmpty());
        EXPECT_THAT(counter.layouts(), testing::IsEmpty());
    }
}

} // namespace
} // namespace tw::test
