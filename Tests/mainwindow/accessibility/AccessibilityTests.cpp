// What a screen reader is told while the keyboard walks the main window and the popover, and
// when the row the keyboard is in goes: the focus events Qt hands to assistive technology, on a
// real (virtual) display with the accessibility bus running, as a screen reader makes Qt send
// them. Needs the private display and session bus scripts/test provides
// (TONEWARDEN_TEST_DISPLAY, DBUS_SESSION_BUS_ADDRESS) and at-spi2-core's bus launcher; skipped
// without them.
#include "../CanvasHarness.h"
#include "shell/ShellFixture.h"
#include "Support/qt/KeyboardWalk.h"
#include "Support/qt/PinnedLook.h"

#include "Tonewarden/design/ApplicationLook.h"
#include "Tonewarden/design/ChoiceMenu.h"
#include "Tonewarden/mainwindow/AddProfileTile.h"
#include "Tonewarden/mainwindow/AppCardLarge.h"
#include "Tonewarden/mainwindow/AppPicker.h"
#include "Tonewarden/mainwindow/AppPickerRow.h"
#include "Tonewarden/mainwindow/AutoDuckCanvas.h"
#include "Tonewarden/mainwindow/DuckAppList.h"
#include "Tonewarden/mainwindow/DuckAppRow.h"
#include "Tonewarden/mainwindow/FocusAppCell.h"
#include "Tonewarden/mainwindow/FocusAppChooser.h"
#include "Tonewarden/mainwindow/FocusCanvas.h"
#include "Tonewarden/mainwindow/MainCanvas.h"
#include "Tonewarden/mainwindow/MainWindow.h"
#include "Tonewarden/mainwindow/MixerAppList.h"
#include "Tonewarden/mainwindow/MixerCanvas.h"
#include "Tonewarden/mainwindow/OutputCard.h"
#include "Tonewarden/mainwindow/ProfileEditor.h"
#include "Tonewarden/mainwindow/ProfileEditorRow.h"
#include "Tonewarden/mainwindow/ProfileTile.h"
#include "Tonewarden/mainwindow/ProfilesCanvas.h"
#include "Tonewarden/mainwindow/Sidebar.h"
#include "Tonewarden/mainwindow/SwitchToggle.h"
#include "Tonewarden/design/StyledButton.h"
#include "Tonewarden/design/LevelSlider.h"
#include "Tonewarden/shell/CompactTabsList.h"
#include "Tonewarden/shell/DisclosureHeader.h"
#include "Tonewarden/shell/AppRow.h"
#include "Tonewarden/shell/MixerPanel.h"
#include "Tonewarden/shell/Popover.h"

#include <gmock/gmock.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace tw::test {
namespace {

const char* const busLauncher = "/usr/libexec/at-spi-bus-launcher";

bool haveDesktop()
{
    return !qEnvironmentVariableIsEmpty("TONEWARDEN_TEST_DISPLAY") && !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        && QFile::exists(busLauncher);
}

void turns()
{
    for (int turn = 0; turn < 8; ++turn)
        QCoreApplication::processEvents();
}

// Presses `key` from the focus until it comes back to where it started (or `limit` times);
// after each press, what the screen reader was told last must be where the keyboard is.
// Returns the stops in order.
std::vector<QWidget*> walk(Qt::Key key, const FocusAnnouncements& announcements, int limit = 120)
{
    std::vector<QWidget*> stops;
    QWidget* start = QApplication::focusWidget();
    for (int press = 0; press < limit; ++press) {
        QTest::keyClick(QApplication::focusWidget(), key);
        turns();
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            break;
        EXPECT_EQ(announcements.last(), focus)
            << "after " << stops.size() + 1 << " presses the keyboard is on " << focus->metaObject()->className()
            << " '" << focus->accessibleName().toStdString() << "', the last focus told is on "
            << (announcements.last() ? announcements.last()->metaObject()->className() : "nothing");
        stops.push_back(focus);
        if (focus == start)
            break;
    }
    return stops;
}

// The main window with a track playing and three applications, at its smallest size, so the
// mixer's rows start below the fold and Tab builds them.
struct AccessibilityTest : MainWindowTest {
    void SetUp() override
    {
        if (!QAccessible::isActive())
            GTEST_SKIP() << "no accessibility bus on a virtual display (scripts/test provides one)";
        makeContext();
        NowPlayingTrack playing;
        playing.title = "Song";
        playing.artist = "Artist";
        playing.isPlaying = true;
        state->onNowPlaying(playing);
        tick({ "a", "b", "c" }, { "a" });
        window = std::make_unique<MainWindow>(*context);
        window->resize(MainWindow::minimumWidth, MainWindow::minimumHeight);
        window->show();
        QApplication::setActiveWindow(window.get());
        turns();
    }

    std::unique_ptr<MainWindow> window;
};

// On every page, Tab and Shift+Tab: after each key the last focus event names the control the
// keyboard is on, and every stop is named. On the mixer Tab builds the rows below the fold on
// the way, and their place holders hand the focus on.
TEST_F(AccessibilityTest, AScreenReaderIsToldLastOfTheControlWithTheFocusOnEveryPage)
{
    for (MainWindowSection section : { MainWindowSection::mixer, MainWindowSection::profiles, MainWindowSection::activity,
             MainWindowSection::duck, MainWindowSection::focus, MainWindowSection::settings }) {
        SCOPED_TRACE(int(section));
        window->setSection(section);
        turns();
        QWidget* first = window.get();
        do
            first = first->nextInFocusChain();
        while (first != window.get() && !((first->focusPolicy() & Qt::TabFocus) && first->isVisible()));
        first->setFocus(Qt::TabFocusReason);
        turns();
        FocusAnnouncements announcements;
        const std::vector<QWidget*> forth = walk(Qt::Key_Tab, announcements);
        const std::vector<QWidget*> back = walk(Qt::Key_Backtab, announcements);
        EXPECT_GT(forth.size(), 3u);
        EXPECT_EQ(back.size(), forth.size());
        EXPECT_THAT(misreadControls(forth, window.get()), ::testing::IsEmpty());
        if (section == MainWindowSection::mixer) {
            auto* mixer = qobject_cast<MixerCanvas*>(window->canvas()->canvas());
            ASSERT_NE(mixer->appList()->card("c"), nullptr) << "Tab built the rows";
            EXPECT_NE(std::find(forth.begin(), forth.end(), mixer->appList()->card("c")->slider()), forth.end());
        }
    }
}

struct FocusedRowGoesTest;

// A row of a list goes while one of its controls has the keyboard.
struct GoneCase {
    const char* name;
    MainWindowSection section;
    std::function<void(FocusedRowGoesTest&)> before; // the model when the section opens
    // Readies the list and gives the control that will have the keyboard.
    std::function<QWidget*(FocusedRowGoesTest&, QWidget* canvas)> focused;
    std::function<void(FocusedRowGoesTest&, QWidget* canvas, QWidget* focused)> removal;
    // Once the row went: the control of the same kind in the row the keyboard should be in.
    std::function<QWidget*(QWidget* canvas)> expected;
};

struct ScreenReaderWindowTest : WindowCanvasTest {
    void SetUp() override
    {
        if (!QAccessible::isActive())
            GTEST_SKIP() << "no accessibility bus on a virtual display (scripts/test provides one)";
        launch("org.example.alpha", "Alpha");
        launch("org.example.beta", "Beta");
        launch("org.example.gamma", "Gamma");
        makeContext();
    }
};

struct FocusedRowGoesTest : ScreenReaderWindowTest, testing::WithParamInterface<GoneCase> {
};

ProfilesCanvas* profiles(QWidget* canvas)
{
    return static_cast<ProfilesCanvas*>(canvas);
}

DuckAppList* triggers(QWidget* canvas)
{
    return static_cast<AutoDuckCanvas*>(canvas)->list(AutoDuckCanvas::List::trigger);
}

MixerAppList* mixerRows(QWidget* canvas)
{
    return static_cast<MixerCanvas*>(canvas)->appList();
}

ProfileEditor* editorWithThreeApps(QWidget* canvas)
{
    ProfileEditor* editor = profiles(canvas)->editor();
    for (const char* name : { "alpha", "beta", "gamma" })
        editor->addPicked({ std::string("org.example.") + name, name, "", true });
    turns();
    return editor;
}

void PrintTo(const GoneCase& gone, std::ostream* out)
{
    *out << gone.name;
}

const std::set<std::string> threeApps { "org.example.alpha", "org.example.beta", "org.example.gamma" };

const GoneCase goneCases[] {
    { "MixerRowOfAnAppThatQuits", MainWindowSection::mixer,
        [](FocusedRowGoesTest& t) { t.tick({ threeApps.begin(), threeApps.end() }, threeApps); },
        [](FocusedRowGoesTest&, QWidget* canvas) { return mixerRows(canvas)->card("org.example.beta")->slider(); },
        [](FocusedRowGoesTest& t, QWidget*, QWidget*) {
            t.tick({ "org.example.alpha", "org.example.gamma" }, threeApps);
        },
        [](QWidget* canvas) { return mixerRows(canvas)->card("org.example.gamma")->slider(); } },
    // The next row is below the fold, not shown: it is shown for the keyboard.
    { "MixerRowGoesAboveOneOffScreen", MainWindowSection::mixer,
        [](FocusedRowGoesTest& t) { t.tick({ threeApps.begin(), threeApps.end() }, threeApps); },
        [](FocusedRowGoesTest& t, QWidget* canvas) -> QWidget* {
            t.window->resize(MainWindow::minimumWidth, MainWindow::minimumHeight);
            turns();
            mixerRows(canvas)->rowWidget(0)->setFocus(Qt::TabFocusReason);
            turns();
            const AppCardLarge* next = mixerRows(canvas)->card("org.example.beta");
            if (!next || next->isVisible())
                return nullptr; // the window is not as short as the case needs
            return mixerRows(canvas)->card("org.example.alpha")->muteButton();
        },
        [](FocusedRowGoesTest& t, QWidget*, QWidget*) {
            t.tick({ "org.example.beta", "org.example.gamma" }, threeApps);
        },
        [](QWidget* canvas) { return mixerRows(canvas)->card("org.example.beta")->muteButton(); } },
    { "MixerLastRowGoes", MainWindowSection::mixer,
        [](FocusedRowGoesTest& t) { t.tick({ threeApps.begin(), threeApps.end() }, threeApps); },
        [](FocusedRowGoesTest&, QWidget* canvas) { return mixerRows(canvas)->card("org.example.gamma")->muteButton(); },
        [](FocusedRowGoesTest& t, QWidget*, QWidget*) {
            t.tick({ "org.example.alpha", "org.example.beta" }, threeApps);
        },
        [](QWidget* canvas) { return mixerRows(canvas)->card("org.example.beta")->muteButton(); } },
    { "ProfileEditorRowRemovedByItsButton", MainWindowSection::profiles,
        [](FocusedRowGoesTest& t) { t.state->addProfile("Work"); },
        [](FocusedRowGoesTest&, QWidget* canvas) { return editorWithThreeApps(canvas)->rows()[1]->removeButton(); },
        [](FocusedRowGoesTest&, QWidget*, QWidget* focused) { QTest::keyClick(focused, Qt::Key_Space); },
        [](QWidget* canvas) { return profiles(canvas)->editor()->rows()[1]->removeButton(); } }, // Gamma's now
    { "ProfileEditorLastRowRemoved", MainWindowSection::profiles,
        [](FocusedRowGoesTest& t) { t.state->addProfile("Work"); },
        [](FocusedRowGoesTest&, QWidget* canvas) { return editorWithThreeApps(canvas)->rows()[2]->removeButton(); },
        [](FocusedRowGoesTest&, QWidget*, QWidget* focused) { QTest::keyClick(focused, Qt::Key_Space); },
        [](QWidget* canvas) { return profiles(canvas)->editor()->rows()[1]->removeButton(); } },
    { "AutoDuckLastTriggerTurnedOff", MainWindowSection::duck,
        [](FocusedRowGoesTest& t) {
            t.launch("org.example.zulu", "Zulu");
            t.state->mutateDuckRule([](DuckRule& rule) { rule.triggerBundleIDs.insert("org.example.zulu"); });
        },
        [](FocusedRowGoesTest&, QWidget* canvas) -> QWidget* {
            return triggers(canvas)->row("org.example.zulu")->toggle();
        },
        [](FocusedRowGoesTest&, QWidget*, QWidget* focused) { QTest::keyClick(focused, Qt::Key_Space); },
        [](QWidget* canvas) -> QWidget* {
            return triggers(canvas)->row(triggers(canvas)->memberOrder().back())->toggle();
        } },
    { "LastFocusApplicationDeleted", MainWindowSection::focus,
        [](FocusedRowGoesTest& t) {
            t.tick({ "org.example.alpha", "org.example.beta" });
            t.state->setFocusCandidateBundleIDs({ "org.example.gamma" });
        },
        [](FocusedRowGoesTest&, QWidget* canvas) -> QWidget* {
            return static_cast<FocusCanvas*>(canvas)->chooser()->cell("org.example.gamma");
        },
        [](FocusedRowGoesTest&, QWidget*, QWidget* focused) { QTest::keyClick(focused, Qt::Key_Delete); },
        [](QWidget* canvas) -> QWidget* {
            return static_cast<FocusCanvas*>(canvas)->chooser()->cell("org.example.beta");
        } },
    { "PickerRowsFilteredOut", MainWindowSection::profiles,
        [](FocusedRowGoesTest& t) { t.state->addProfile("Work"); },
        [](FocusedRowGoesTest&, QWidget* canvas) -> QWidget* {
            profiles(canvas)->editor()->openPicker();
            AppPicker* picker = profiles(canvas)->editor()->picker();
            QApplication::setActiveWindow(picker);
            turns();
            return picker->row("Running", "org.example.gamma");
        },
        // Gamma's row and Beta's before it go at once; Alpha's is the nearest that stays.
        [](FocusedRowGoesTest&, QWidget* canvas, QWidget*) { profiles(canvas)->editor()->picker()->setQuery("alp"); },
        [](QWidget* canvas) -> QWidget* {
            return profiles(canvas)->editor()->picker()->row("Running", "org.example.alpha");
        } },
};

// When a control with the keyboard goes with its row (an application quits, a row is removed
// with its own button or key, a filter leaves it out), the keyboard moves to the control of the
// same kind in the nearest row that stays, the next else the previous; a screen reader is told
// so, and Tab and Shift+Tab go on from there.
TEST_P(FocusedRowGoesTest, TheKeyboardMovesToTheNearestControlOfItsKind)
{
    GetParam().before(*this);
    QWidget* canvas = open(GetParam().section);
    ASSERT_NE(canvas, nullptr);
    QWidget* focused = GetParam().focused(*this, canvas);
    ASSERT_NE(focused, nullptr);
    focused->setFocus(Qt::TabFocusReason);
    turns();
    ASSERT_TRUE(focused->hasFocus());

    FocusAnnouncements announcements;
    QPointer<QWidget> gone(focused);
    GetParam().removal(*this, canvas, focused);
    turns();
    EXPECT_TRUE(!gone || !gone->isVisible()) << "the row went";
    QWidget* expected = GetParam().expected(canvas);
    ASSERT_NE(expected, nullptr);
    ASSERT_EQ(QApplication::focusWidget(), expected);
    EXPECT_EQ(announcements.last(), expected);

    QTest::keyClick(expected, Qt::Key_Tab);
    turns();
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_NE(QApplication::focusWidget(), expected);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    turns();
    EXPECT_EQ(QApplication::focusWidget(), expected) << "Tab goes on from where the keyboard landed";
    EXPECT_EQ(announcements.last(), expected);
}

INSTANTIATE_TEST_SUITE_P(Lists, FocusedRowGoesTest, testing::ValuesIn(goneCases),
    [](const testing::TestParamInfo<GoneCase>& info) { return std::string(info.param.name); });

// "Delete profile" from the keyboard, in the editor or from a tile's menu: the keyboard lands on
// the tile of the profile shown now (the first one left), or on "New profile" once none is
// left, and a screen reader is told; a second press deletes nothing.
TEST_F(ScreenReaderWindowTest, DeletingAProfileTwiceDeletesOne)
{
    state->addProfile("Work");
    state->addProfile("Home");
    state->addProfile("Play");
    auto* canvas = static_cast<ProfilesCanvas*>(open(MainWindowSection::profiles));
    auto deleteFromEditor = [&] {
        QWidget* button = canvas->editor()->findChild<QWidget*>("deleteProfile");
        button->setFocus(Qt::TabFocusReason);
        turns();
        QTest::keyClick(button, Qt::Key_Space);
    };
    auto deleteFromMenu = [&] {
        ProfileTile* tile = canvas->tilesInOrder().back();
        tile->setFocus(Qt::TabFocusReason);
        const QPoint middle = tile->rect().center();
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, middle, tile->mapToGlobal(middle));
        QApplication::sendEvent(tile, &menuKey);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions())
            if (action->text() == "Delete")
                action->trigger();
        menu->close();
    };
    const std::vector<std::pair<const char*, std::function<void()>>> ways {
        { "the editor's button, the selection a later profile", [&] {
             canvas->select(state->profiles()[1].id);
             deleteFromEditor();
         } },
        { "a tile's menu", deleteFromMenu },
    };
    for (const auto& [way, remove] : ways) {
        SCOPED_TRACE(way);
        turns();
        const std::size_t before = state->profiles().size();
        ASSERT_GT(before, 1u);
        FocusAnnouncements announcements;
        remove();
        turns();
        ASSERT_EQ(state->profiles().size(), before - 1);
        ProfileTile* shown = canvas->tile(state->profiles().front().id);
        EXPECT_EQ(canvas->selectedID(), state->profiles().front().id);
        EXPECT_EQ(QApplication::focusWidget(), shown);
        EXPECT_EQ(announcements.last(), shown);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        turns();
        EXPECT_EQ(state->profiles().size(), before - 1) << "the second press deleted another profile";
    }

    while (state->profiles().size() > 1)
        state->deleteProfile(state->profiles().back().id);
    turns();
    FocusAnnouncements announcements;
    deleteFromEditor();
    turns();
    EXPECT_TRUE(state->profiles().empty());
    EXPECT_EQ(QApplication::focusWidget(), canvas->addTile());
    EXPECT_EQ(announcements.last(), canvas->addTile());
}

// --- Menus

struct MenuKeyboardTest;

// A menu and what opens it from the keyboard (or a screen reader's press).
struct MenuCase {
    const char* name;
    MainWindowSection section;
    std::function<void(MenuKeyboardTest&)> before; // the model when the section opens
    std::function<QWidget*(MenuKeyboardTest&, QWidget* canvas)> opener; // gets the keyboard
    std::function<void(QWidget* opener)> open; // the key
    QString starts; // the entry the menu starts on
    bool picks; // whether its entries pick one of several
    std::optional<int> gap; // points between its opener's bottom and its top, when it opens under it
    bool focused = true; // whether the opener has the keyboard as it opens the menu
};

void PrintTo(const MenuCase& menu, std::ostream* out)
{
    *out << menu.name;
}

// Runs with or without the accessibility bus: only the focus event needs it.
struct MenuKeyboardTest : WindowCanvasTest, testing::WithParamInterface<MenuCase> {
    void SetUp() override
    {
        launch("org.example.alpha", "Alpha");
        makeContext();
        state->onDevices({ device("spk", "Built-in Speakers", true), device("hp", "Studio Headphones") });
        tick({ "org.example.alpha" }, { "org.example.alpha" });
    }
};

void pressSpace(QWidget* opener)
{
    QTest::keyClick(opener, Qt::Key_Space);
}

// As a screen reader presses a control: its press action, wherever the keyboard is.
void pressAction(QWidget* opener)
{
    QAccessibleInterface* control = QAccessible::queryAccessibleInterface(opener);
    ASSERT_TRUE(control && control->actionInterface());
    control->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

MixerCanvas* mixer(QWidget* canvas)
{
    return static_cast<MixerCanvas*>(canvas);
}

const MenuCase menuCases[] {
    { "OutputDevice", MainWindowSection::mixer, [](MenuKeyboardTest&) {},
        [](MenuKeyboardTest&, QWidget* canvas) -> QWidget* { return mixer(canvas)->outputCard()->menuButton(); }, pressSpace,
        "Built-in Speakers", true, 0 },
    { "ApplicationOutput", MainWindowSection::mixer,
        [](MenuKeyboardTest& t) { t.state->setRouting(std::string("hp"), "org.example.alpha"); },
        [](MenuKeyboardTest&, QWidget* canvas) -> QWidget* {
            return mixer(canvas)->appList()->card("org.example.alpha")->routingButton();
        },
        pressSpace, "Studio Headphones", true, 0 },
    { "ApplicationOutputPressedByAScreenReader", MainWindowSection::mixer,
        [](MenuKeyboardTest& t) { t.state->setRouting(std::string("hp"), "org.example.alpha"); },
        [](MenuKeyboardTest&, QWidget* canvas) -> QWidget* {
            return mixer(canvas)->appList()->card("org.example.alpha")->routingButton();
        },
        pressAction, "Studio Headphones", true, 0, false },
    { "ProfileEditorRoute", MainWindowSection::profiles,
        [](MenuKeyboardTest& t) {
            t.state->addProfile("Work"); // with the mixer's application
            Profile work = t.state->profiles().back();
            ASSERT_FALSE(work.apps.empty());
            work.apps.front().routedDeviceUID = "hp";
            t.state->updateProfile(work);
        },
        [](MenuKeyboardTest& t, QWidget* canvas) -> QWidget* {
            profiles(canvas)->select(t.state->profiles().back().id);
            t.turns();
            return profiles(canvas)->editor()->rows().front()->routeButton();
        },
        pressSpace, "Studio Headphones", true, 0 },
    { "MainMenu", MainWindowSection::mixer, [](MenuKeyboardTest&) {},
        [](MenuKeyboardTest& t, QWidget*) -> QWidget* {
            t.window->addAction(new QAction("About tonewarden", t.window.get()));
            return t.window->sidebar()->menuButton();
        },
        pressSpace, "About tonewarden", false, 4 },
    { "ProfileTile", MainWindowSection::profiles, [](MenuKeyboardTest& t) { t.state->addProfile("Work"); },
        [](MenuKeyboardTest&, QWidget* canvas) -> QWidget* { return profiles(canvas)->tilesInOrder().front(); },
        [](QWidget* tile) {
            QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, tile->rect().center(), tile->mapToGlobal(tile->rect().center()));
            QApplication::sendEvent(tile, &menuKey);
        },
        "Apply", false, std::nullopt },
};

// Opened from the keyboard or by a screen reader's press, a menu starts on the entry in force
// (else its first) and tells assistive technology so with a focus event; an entry that picks
// reports whether it is the one in force, and only that one reports the checked state. A menu
// of a button opens under it, wherever the pointer is.
TEST_P(MenuKeyboardTest, OpensOnItsCurrentEntryAndSaysSo)
{
    const MenuCase& c = GetParam();
    c.before(*this);
    QWidget* canvas = open(c.section);
    QWidget* opener = c.opener(*this, canvas);
    ASSERT_NE(opener, nullptr);
    turns();
    QCursor::setPos(window->mapToGlobal(QPoint(5, 5)));
    if (c.focused)
        opener->setFocus(Qt::TabFocusReason);
    else
        window->sidebar()->menuButton()->setFocus(Qt::TabFocusReason);
    turns();
    FocusAnnouncements announcements;
    c.open(opener);
    turns();
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(qobject_cast<ChoiceMenu*>(menu), nullptr) << "one kind of menu everywhere";
    ASSERT_NE(menu->activeAction(), nullptr);
    EXPECT_EQ(menu->activeAction()->text(), c.starts);

    if (QAccessible::isActive()) { // Qt tells assistive technology only while one listens
        QAccessibleInterface* told = announcements.lastInterface();
        ASSERT_NE(told, nullptr) << "no focus event";
        EXPECT_EQ(told->role(), QAccessible::MenuItem);
        EXPECT_EQ(told->text(QAccessible::Name), c.starts);
        EXPECT_EQ(bool(told->state().checked), c.picks);
    }
    QStringList checked;
    QAccessibleInterface* entries = QAccessible::queryAccessibleInterface(menu);
    for (int i = 0; i < entries->childCount(); ++i)
        if (entries->child(i)->state().checked)
            checked << entries->child(i)->text(QAccessible::Name);
    EXPECT_EQ(checked, c.picks ? QStringList { c.starts } : QStringList());

    if (c.gap) {
        // Left-aligned with its button, unless that would run it off the screen's right edge.
        QPoint under = opener->mapToGlobal(QPoint(0, opener->height() + *c.gap));
        under.setX(std::min(under.x(), opener->screen()->availableGeometry().right() + 1 - menu->width()));
        EXPECT_EQ(menu->pos(), under) << "under its button, not at the pointer";
    }
    menu->close();
    turns();
}

INSTANTIATE_TEST_SUITE_P(Menus, MenuKeyboardTest, testing::ValuesIn(menuCases),
    [](const testing::TestParamInfo<MenuCase>& info) { return std::string(info.param.name); });

// The popover's mixer with a browser whose tab list is open: Tab and Shift+Tab go round it, each
// stop told last and named.
struct PopoverAccessibilityTest : ShellTest {
};

TEST_F(PopoverAccessibilityTest, AScreenReaderIsToldLastOfTheControlWithTheFocus)
{
    if (!QAccessible::isActive())
        GTEST_SKIP() << "no accessibility bus on a virtual display (scripts/test provides one)";
    const std::string chrome = "com.google.Chrome";
    make();
    MixerPanel panel(environment());
    panel.show();
    QApplication::setActiveWindow(&panel);
    tick({ "org.example.music", chrome }, { "org.example.music", chrome });
    state->onTabs({ { chrome, { tab(chrome, 1, 1, "Mail", "https://mail.example", true), tab(chrome, 1, 2, "Docs", "https://docs.example") } } });
    turn();
    ASSERT_NE(panel.tabs(chrome), nullptr);
    panel.tabs(chrome)->setExpanded(true);
    panel.resize(panel.sizeHint());
    turns();
    panel.masterSlider()->setFocus(Qt::TabFocusReason);
    turns();
    FocusAnnouncements announcements;
    const std::vector<QWidget*> forth = walk(Qt::Key_Tab, announcements);
    const std::vector<QWidget*> back = walk(Qt::Key_Backtab, announcements);
    EXPECT_EQ(back.size(), forth.size());
    EXPECT_NE(std::find(forth.begin(), forth.end(), panel.tabs(chrome)->header()), forth.end());
    EXPECT_NE(std::find(forth.begin(), forth.end(), panel.tabs(chrome)->rowWidgets().back()), forth.end());
    EXPECT_THAT(misreadControls(forth, &panel), ::testing::IsEmpty());
}

// However it opens, popup or window, the popover tells a screen reader of its first control as
// the focus (Qt focuses nothing in a popup that had no focus before).
TEST_F(PopoverAccessibilityTest, OpeningThePopoverTellsOfItsFirstControl)
{
    if (!QAccessible::isActive())
        GTEST_SKIP() << "no accessibility bus on a virtual display (scripts/test provides one)";
    make();
    for (Popover::Kind kind : { Popover::Kind::popup, Popover::Kind::window }) {
        SCOPED_TRACE(int(kind));
        Popover popover(environment(), kind);
        FocusAnnouncements announcements;
        popover.showAt(QRect(100, 0, 20, 20));
        ASSERT_TRUE(QTest::qWaitFor([&] { return announcements.last() != nullptr; }, 5000)) << "no focus event";
        EXPECT_EQ(announcements.last(), popover.panel()->whisperButton());
        popover.close();
        turns();
    }
}

// An application quits while the keyboard is on its row in the popover: the keyboard moves to the
// same control of the next row, else of the previous one, and the screen reader is told.
TEST_F(PopoverAccessibilityTest, TheKeyboardOnTheRowOfAnApplicationThatQuitsMovesToTheNextRow)
{
    if (!QAccessible::isActive())
        GTEST_SKIP() << "no accessibility bus on a virtual display (scripts/test provides one)";
    make();
    MixerPanel panel(environment());
    panel.show();
    QApplication::setActiveWindow(&panel);
    std::vector<std::string> playing { "org.example.music", "org.example.video", "org.example.call" };
    tick(playing, { playing.begin(), playing.end() });
    turn();
    panel.resize(panel.sizeHint());
    turns();
    // The middle row goes, then the last one.
    for (const auto& [quits, next] :
        { std::pair("org.example.video", "org.example.call"), std::pair("org.example.call", "org.example.music") }) {
        SCOPED_TRACE(quits);
        panel.row(quits)->slider()->setFocus(Qt::TabFocusReason);
        turns();
        FocusAnnouncements announcements;
        std::erase(playing, quits);
        tick(playing, { playing.begin(), playing.end() });
        turn();
        turns();
        EXPECT_EQ(QApplication::focusWidget(), panel.row(next)->slider());
        EXPECT_EQ(announcements.last(), panel.row(next)->slider());
    }
}

} // namespace
} // namespace tw::test

int main(int argc, char** argv)
{
    ::testing::InitGoogleMock(&argc, argv);
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    std::unique_ptr<QProcess> bus;
    if (!listing && tw::test::haveDesktop()) {
        qputenv("DISPLAY", qgetenv("TONEWARDEN_TEST_DISPLAY"));
        qputenv("QT_QPA_PLATFORM", "xcb");
        // As with a screen reader running: Qt turns its bridge on.
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        bus = std::make_unique<QProcess>();
        bus->start(tw::test::busLauncher, { "--launch-immediately" });
        bus->waitForStarted();
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    tw::test::pinScaleAndLocale();
    QApplication app(argc, argv);
    tw::test::pinFont();
    tw::ApplicationLook::apply(app);
    if (bus) // the bridge connects to the accessibility bus in the background
        (void)QTest::qWaitFor([] { return QAccessible::isActive(); }, 5000);
    const int result = RUN_ALL_TESTS();
    if (bus) {
        bus->terminate();
        bus->waitForFinished(3000);
    }
    return result;
}
