/*
 * Tests the mixer section: its text helpers, how its canvas follows the model, and the application
 * list, whose cards are built only for rows that have come near the viewport and are shown only
 * while on it. LazyMixerTest fills the list with forty live applications in a 1000×900 canvas and
 * drives it by scrolling, Tab and assistive focus, while MixerKeyboardTest walks a whole
 * MainWindow by keyboard. The rest cover an application card's subtitle, gain, mute, scroll nudge
 * and routing menu, the output card, slider drags held against model refreshes, the now-playing
 * strip, and how cut texts reach the pointer and assistive technology.
 */
#include "MainWindowFixture.h"
#include "Support/qt/KeyboardWalk.h"

#include "Tonewarden/design/ChoiceMenu.h"
#include "Tonewarden/mainwindow/AppCardLarge.h"
#include "Tonewarden/mainwindow/DuckAppRow.h"
#include "Tonewarden/mainwindow/FeatureHighlightCard.h"
#include "Tonewarden/mainwindow/MainCanvas.h"
#include "Tonewarden/mainwindow/MainWindow.h"
#include "Tonewarden/mainwindow/MixerAppList.h"
#include "Tonewarden/mainwindow/MixerCanvas.h"
#include "Tonewarden/mainwindow/NowPlayingStrip.h"
#include "Tonewarden/mainwindow/OutputCard.h"
#include "Tonewarden/mainwindow/ProfileEditorRow.h"
#include "Tonewarden/mainwindow/ProfileTile.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/LevelSlider.h"
#include "Tonewarden/design/LiveSignalWave.h"
#include "Tonewarden/design/StatusTag.h"
#include "Tonewarden/design/StyledButton.h"

#include "Support/qt/ShownToolTip.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <functional>

namespace tw::test {
namespace {

// Application rows are built as they scroll into view: a canvas on screen and tall enough that
// a few rows all lie in its viewport.
void showTall(MixerCanvas& canvas)
{
    // 1600 pixels tall, so the few rows these tests use all lie in the viewport and get built.
    canvas.resize(1000, 1600);
    canvas.show();
}

TEST(MixerCanvasTextTest, GreetingSubtitleAndCounts)
{
    // Each row is a live count with its greeting, source count text and live feature state; zero
    // reads "Listening" rather than "0 live".
    const std::vector<std::tuple<std::size_t, QString, QString, QString>> live {
        { 0, "Quiet right now.", "0 sources", "Listening" },
        { 1, "Mixing 1 source.", "1 source", "1 live" },
        { 2, "Mixing 2 sources.", "2 sources", "2 live" },
        { 12, "Mixing 12 sources.", "12 sources", "12 live" },
    };
    for (const auto& [count, greeting, sources, feature] : live) {
        EXPECT_EQ(MixerCanvas::greeting(count), greeting);
        EXPECT_EQ(MixerCanvas::sourceCountText(count), sources);
        EXPECT_EQ(MixerCanvas::liveFeatureState(count), feature);
    }

    // Ducking takes precedence over the application count; with no ducking and no apps the
    // subtitle is the empty-list hint.
    const std::vector<std::tuple<bool, std::size_t, QString>> subtitles {
        { true, 0, "Music ducked — a call is active." },
        { true, 3, "Music ducked — a call is active." },
        { false, 1, "1 app connected." },
        { false, 3, "3 apps connected." },
        { false, 0, "Open Spotify, Slack, a YouTube tab — apps appear here." },
    };
    for (const auto& [ducking, apps, text] : subtitles)
        EXPECT_EQ(MixerCanvas::subtitle(ducking, apps), text) << ducking << " " << apps;

    EXPECT_EQ(MixerCanvas::duckFeatureState(true), QString("Ducking now"));
    EXPECT_EQ(MixerCanvas::duckFeatureState(false), QString("Standing by"));
    // A saved count while no profile is active; an active profile replaces the count.
    EXPECT_EQ(MixerCanvas::profilesFeatureState(1, false), QString("1 saved"));
    EXPECT_EQ(MixerCanvas::profilesFeatureState(3, false), QString("3 saved"));
    EXPECT_EQ(MixerCanvas::profilesFeatureState(3, true), QString("Profile active"));
}

TEST(MixerCanvasTextTest, AverageGainOfTheLiveApplications)
{
    // Apps are built with their id also as name, and a flag for muted.
    auto app = [](std::string id, float gain, bool muted = false) { return AudioApp(id, id, gain, muted); };
    const std::vector<AudioApp> apps { app("a", 0.5f), app("b", 1.0f), app("c", 0.25f, true) };
    struct Case {
        std::set<std::string> live;
        double average;
    };
    // The mean of the stored gains of the listed apps that are live, muted ones included: {a, b}
    // gives (0.5 + 1.0) / 2 = 0.75. Live ids not in the list are skipped, and when none remain the
    // mean falls back to 0.7.
    const Case cases[] {
        { {}, 0.7 },
        { { "a" }, 0.5 },
        { { "a", "b" }, 0.75 },
        { { "c" }, 0.25 }, // muted counts with its stored gain
        { { "ghost" }, 0.7 }, // live but not listed: not in the mean
        { { "a", "ghost" }, 0.5 },
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(MixerCanvas::averageGain(apps, c.live), c.average);
}

TEST_F(MainWindowTest, CanvasWithNothingLive)
{
    MixerCanvas canvas(makeContext());
    EXPECT_EQ(canvas.greetingText(), QString("Quiet right now."));
    EXPECT_EQ(canvas.subtitleText(), QString("Open Spotify, Slack, a YouTube tab — apps appear here."));
    // With nothing live the tag reads Idle in the tertiary text colour without a pulse, and the
    // wave is faint at 0.06 against 0.14 once something plays.
    EXPECT_EQ(canvas.liveTag()->text(), QString("Idle"));
    EXPECT_EQ(canvas.liveTag()->accent(), Color::textTertiary());
    EXPECT_FALSE(canvas.liveTag()->showsPulse());
    EXPECT_EQ(canvas.sourceCountLabelText(), QString("0 sources"));
    EXPECT_DOUBLE_EQ(canvas.waveFillOpacity(), 0.06);
    EXPECT_EQ(canvas.wave()->liveCount(), 0);
    EXPECT_DOUBLE_EQ(canvas.wave()->averageGain(), 0.7);
    EXPECT_EQ(canvas.featureCard(0)->stateText(), QString("Listening"));
    EXPECT_FALSE(canvas.featureCard(0)->isActive());
    EXPECT_FALSE(canvas.showsAppsLiveCount());
    EXPECT_TRUE(canvas.showsEmptyState());
    // The strip stays hidden until the model has a track.
    EXPECT_TRUE(canvas.nowPlayingStrip()->isHidden());
}

TEST_F(MainWindowTest, CanvasFollowsTheModel)
{
    MixerCanvas canvas(makeContext());
    // Shown and tall so the three rows are built; without that, appCards would be empty.
    showTall(canvas);
    tick({ "com.spotify.client", "org.mozilla.firefox", "com.apple.Music" }, { "com.spotify.client" });
    settle();
    EXPECT_EQ(canvas.greetingText(), QString("Mixing 1 source."));
    EXPECT_EQ(canvas.subtitleText(), QString("3 apps connected."));
    EXPECT_EQ(canvas.liveTag()->text(), QString("Live"));
    EXPECT_TRUE(canvas.liveTag()->showsPulse());
    EXPECT_EQ(canvas.sourceCountLabelText(), QString("1 source"));
    EXPECT_DOUBLE_EQ(canvas.waveFillOpacity(), 0.14);
    EXPECT_EQ(canvas.featureCard(0)->stateText(), QString("1 live"));
    EXPECT_TRUE(canvas.showsAppsLiveCount());
    EXPECT_EQ(canvas.appsLiveCountText(), QString("1 live"));
    EXPECT_FALSE(canvas.showsEmptyState());
    // Cards follow the tick's order, and only the first app, the one listed as playing, is live.
    ASSERT_EQ(canvas.appCards().size(), 3u);
    EXPECT_EQ(canvas.appCards()[0]->app().bundleID, "com.spotify.client");
    EXPECT_TRUE(canvas.appCards()[0]->isLive());
    EXPECT_FALSE(canvas.appCards()[1]->isLive());

    state->addProfile("Work");
    state->addProfile("Calls");
    state->addProfile("Night");
    settle();
    // The expected count is read from the model, so the check holds whatever profiles the model
    // starts with.
    EXPECT_EQ(canvas.featureCard(2)->stateText(), QString::number(state->profiles().size()) + " saved");
    EXPECT_FALSE(canvas.featureCard(2)->isActive());
    // Applying any profile switches the card to its active state.
    state->applyProfile(state->profiles()[1].id);
    settle();
    EXPECT_EQ(canvas.featureCard(2)->stateText(), QString("Profile active"));
    EXPECT_TRUE(canvas.featureCard(2)->isActive());
}

TEST_F(MainWindowTest, CardsAreKeptByBundleIDAcrossTicks)
{
    MixerCanvas canvas(makeContext());
    showTall(canvas);
    // Cards are matched by bundle ID: the second tick drops a and reverses c and b, and the same b
    // and c widgets must survive, reordered, while a's card goes away.
    tick({ "a", "b", "c" }, { "a" });
    settle();
    QPointer<AppCardLarge> b = canvas.appCard("b");
    QPointer<AppCardLarge> c = canvas.appCard("c");
    tick({ "c", "b" }, { "b" });
    settle();
    EXPECT_EQ(canvas.appCard("b"), b.data());
    EXPECT_EQ(canvas.appCard("c"), c.data());
    EXPECT_EQ(canvas.appCard("a"), nullptr);
    std::vector<AppCardLarge*> order = canvas.appCards();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], c.data());
    EXPECT_EQ(order[1], b.data());
    EXPECT_TRUE(b->isLive());
}

// Many applications: rows are built as they come within a row of the viewport, shown only
// while on it, and the rows scrolled past keep their cards without animating them.
struct LazyMixerTest : MainWindowTest {
    // Owned here so it outlives each test body and is torn down with the fixture.
    std::unique_ptr<MixerCanvas> canvas;
    QScrollArea* scroll = nullptr;

    void SetUp() override
    {
        // Forty ids, App100 to App139, all of them live.
        std::vector<std::string> ids;
        std::set<std::string> live;
        for (int i = 0; i < 40; ++i) {
            ids.push_back("org.example.App" + std::to_string(100 + i));
            live.insert(ids.back());
        }
        canvas = std::make_unique<MixerCanvas>(makeContext());
        canvas->resize(1000, 900);
        canvas->show();
        tick(ids, live);
        // The tick's refresh and the nested layouts it touches need several event-loop turns
        // before row positions are final.
        settleLayouts();
        // The canvas's scroll area, whose viewport defines which rows count as on screen.
        scroll = canvas->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
    }

    MixerAppList& list() { return *canvas->appList(); }

    // Lets the refresh run and every layout it touches settle, as it would before the user's
    // next input: each nesting level of layouts is one more turn of the event loop.
    static void settleLayouts()
    {
        // Eight turns cover the nesting depth of the layouts involved; fewer could leave rows at
        // stale positions.
        for (int turn = 0; turn < 8; ++turn)
            QCoreApplication::processEvents();
    }

    // The viewport in the list's coordinates, grown by `margin` above and below.
    QRect viewport(int margin = 0)
    {
        QWidget* viewport = scroll->viewport();
        // Maps the viewport's top-left into the list's coordinates, so a rect from rowRect can be
        // compared with it directly.
        return QRect(list().mapFrom(viewport, QPoint(0, 0)), viewport->size()).adjusted(0, -margin, 0, margin);
    }

    static bool meets(const QRect& row, const QRect& area)
    {
        // Vertical overlap only, inclusive at both ends: QRect's bottom is top + height - 1, so a
        // row touching the area by one pixel counts.
        return row.top() <= area.bottom() && row.bottom() >= area.top();
    }

    void scrollTo(int value)
    {
        // Settles after the change so rows have been built or hidden before the caller checks.
        scroll->verticalScrollBar()->setValue(value);
        settleLayouts();
    }

    // Every row on screen has a shown card; every built card off screen is hidden.
    void expectCardsShownExactlyOnScreen()
    {
        // On screen means built and visible; built but off screen means hidden; a row off screen
        // with no card is fine. The final check keeps the test from passing with nothing on
        // screen.
        int onScreen = 0;
        for (const std::string& id : list().order()) {
            const bool inView = meets(list().rowRect(id), viewport());
            AppCardLarge* card = list().card(id);
            if (inView) {
                ++onScreen;
                ASSERT_NE(card, nullptr) << id;
            }
            if (card) {
                EXPECT_EQ(card->isVisible(), inView) << id;
            }
        }
        EXPECT_GT(onScreen, 0);
    }
};

TEST_F(LazyMixerTest, OnlyTheRowsNearTheViewportAreBuilt)
{
    ASSERT_EQ(list().order().size(), 40u);
    expectCardsShownExactlyOnScreen();
    // The pitch from one row's top to the next: the row's height plus the spacing between rows.
    const int oneRow = AppCardLarge::rowHeight + int(Spacing::s);
    for (const std::string& id : list().order()) {
        // Rows farther than one row from the viewport, above or below, must have no card.
        if (!meets(list().rowRect(id), viewport(oneRow))) {
            EXPECT_EQ(list().card(id), nullptr) << id;
        }
    }
    // Of forty rows, fewer than eight have cards after the first layout.
    EXPECT_LT(canvas->appCards().size(), 8u);
}

TEST_F(LazyMixerTest, ScrollingBuildsTheRowsItBringsAndHidesThoseItTakesAway)
{
    const std::string first = list().order().front();
    const std::string middle = list().order()[20];
    const std::string last = list().order().back();
    ASSERT_NE(list().card(first), nullptr);
    QPointer<AppCardLarge> firstCard = list().card(first);
    EXPECT_EQ(list().card(last), nullptr);

    // A row at a time, as a wheel scrolls: each row is built before it shows.
    const int oneRow = AppCardLarge::rowHeight + int(Spacing::s);
    // Six one-row steps, each followed by the full check, so every row the wheel reveals is built
    // before it shows.
    for (int step = 0; step < 6; ++step) {
        scrollTo(scroll->verticalScrollBar()->value() + oneRow);
        expectCardsShownExactlyOnScreen();
    }

    // A jump straight to the bottom skips the middle rows entirely.
    scrollTo(scroll->verticalScrollBar()->maximum());
    expectCardsShownExactlyOnScreen();
    ASSERT_NE(list().card(last), nullptr);
    EXPECT_EQ(list().card(middle), nullptr) << "a row jumped over is never built";
    EXPECT_EQ(list().card(first), firstCard.data()) << "a row scrolled past keeps its card";
    EXPECT_FALSE(firstCard->isVisible());
    // Even after scrolling through the top and the bottom, fewer than 25 of the 40 cards exist.
    EXPECT_LT(canvas->appCards().size(), 25u);
    // Forty live applications, each card with a pulse and a shimmer; only those on screen run,
    // so the clock has fewer subscribers than there are applications.
    EXPECT_LT(AnimationClock::shared().activeSubscriberCount(), 40);

    // The model's ticks update built rows in place and keep hidden ones hidden.
    tick(std::vector<std::string>(list().order().begin(), list().order().end()), {});
    settle();
    EXPECT_EQ(list().card(first), firstCard.data());
    EXPECT_FALSE(firstCard->isVisible());
    expectCardsShownExactlyOnScreen();

    // Back at the top, the first row's existing card is shown again rather than rebuilt.
    scrollTo(0);
    expectCardsShownExactlyOnScreen();
    EXPECT_TRUE(firstCard->isVisible());
}

TEST_F(LazyMixerTest, ARowBeingDraggedStaysWhenScrolledAway)
{
    const std::string id = list().order().front();
    AppCardLarge* card = list().card(id);
    ASSERT_NE(card, nullptr);
    LevelSlider* slider = card->slider();
    // A press a quarter of the way along starts a drag on the first row's slider.
    const QPoint at(slider->width() / 4, slider->height() / 2);
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(slider->isDragging());
    // The dragged row is kept and stays visible even though it has left the viewport.
    scrollTo(scroll->verticalScrollBar()->maximum());
    EXPECT_EQ(list().card(id), card);
    EXPECT_TRUE(card->isVisible()) << "the drag keeps its row";
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, at);
    // One below the maximum, because setting the value the scroll bar already holds emits no
    // change and nothing would re-evaluate the rows.
    scrollTo(scroll->verticalScrollBar()->maximum() - 1);
    EXPECT_FALSE(card->isVisible()) << "released, the row goes with the scroll";
}

TEST_F(LazyMixerTest, TabbingPastTheLastRowOnScreenBringsTheNextOne)
{
    // The canvas must be the active window for key presses to move focus.
    QApplication::setActiveWindow(canvas.get());
    std::string lastShown;
    // The last row in list order that has a visible card; the row after it exists because forty
    // rows do not fit in 900 pixels.
    for (const std::string& id : list().order())
        if (list().card(id) && list().card(id)->isVisible())
            lastShown = id;
    ASSERT_FALSE(lastShown.empty());
    const auto& order = list().order();
    const std::string next = *(std::find(order.begin(), order.end(), lastShown) + 1);
    // The mute button is a card's last control, so Tab from it leaves the row.
    list().card(lastShown)->muteButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    settleLayouts();
    ASSERT_NE(list().card(next), nullptr);
    // Focus lands inside the next row's card, which was built, and the row is scrolled into view.
    EXPECT_TRUE(list().card(next)->isAncestorOf(QApplication::focusWidget()));
    EXPECT_TRUE(meets(list().rowRect(next), viewport())) << "scrolled into view";
    expectCardsShownExactlyOnScreen();
}

// Rows built out of list order: the view jumps to the end, then the wheel brings the rows
// back a row at a time, building them from the bottom up. Tab and Shift+Tab still walk the
// rows in list order, and Tab past the last row leaves the list.
TEST_F(LazyMixerTest, TabWalksTheRowsInListOrderWhateverOrderTheyWereBuiltIn)
{
    QApplication::setActiveWindow(canvas.get());
    const auto& order = list().order();
    // Going to the bottom and then up one row at a time builds the rows from the bottom up, the
    // reverse of list order.
    scrollTo(scroll->verticalScrollBar()->maximum());
    const int oneRow = AppCardLarge::rowHeight + int(Spacing::s);
    while (scroll->verticalScrollBar()->value() > 0)
        scrollTo(std::max(0, scroll->verticalScrollBar()->value() - oneRow));
    // Row 20 at the top of the view: row 19 above it is built but not shown.
    scrollTo(list().mapTo(scroll->widget(), list().rowRect(order[20]).topLeft()).y());
    ASSERT_TRUE(list().card(order[20]) && list().card(order[20])->isVisible());
    ASSERT_TRUE(list().card(order[19]) && !list().card(order[19])->isVisible());

    struct Case {
        const char* what;
        std::function<QWidget*()> from;
        Qt::Key key;
        std::function<QWidget*()> to;
    };
    // Inside a card the order is slider, routing button, mute button; the cases cross the card's
    // boundary forward and backward and move within it.
    const std::vector<Case> cases {
        { "Tab from the row's last control", [&] { return list().card(order[20])->muteButton(); }, Qt::Key_Tab,
            [&] { return list().card(order[21])->slider(); } },
        { "Tab within the row", [&] { return list().card(order[20])->routingButton(); }, Qt::Key_Tab,
            [&] { return list().card(order[20])->muteButton(); } },
        { "Shift+Tab from its first, onto the row above out of view", [&] { return list().card(order[20])->slider(); },
            Qt::Key_Backtab, [&] { return list().card(order[19])->muteButton(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.from()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), c.key);
        settleLayouts();
        EXPECT_EQ(QApplication::focusWidget(), c.to());
    }
    // Shift+Tab onto row 19 shows its hidden card and scrolls it into view.
    EXPECT_TRUE(list().card(order[19])->isVisible());
    EXPECT_TRUE(meets(list().rowRect(order[19]), viewport())) << "scrolled into view";

    scrollTo(scroll->verticalScrollBar()->maximum());
    // Tab from the last row's last control must go past the list, not wrap to another row.
    list().card(order.back())->muteButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    settleLayouts();
    EXPECT_FALSE(list().isAncestorOf(QApplication::focusWidget())) << "past the last row the focus leaves the list";
}

// Assistive technologies see one list item per application, built or not, named after it, and
// can move the keyboard focus to any of them.
TEST_F(LazyMixerTest, AssistiveTechnologiesSeeEveryRowAndCanFocusIt)
{
    std::vector<std::string> ids(list().order().begin(), list().order().end());
    // One new app inserted at index 3 shifts every later row, so the list holds 41 rows and each
    // row's index changes.
    ids.insert(ids.begin() + 3, "org.example.Newcomer");
    AudioAppDetector::DetectionResult result;
    // Names follow position, "Example 0" to "Example 40", so the accessible names also check the
    // order.
    for (std::size_t i = 0; i < ids.size(); ++i)
        result.apps.push_back(AudioApp(ids[i], "Example " + std::to_string(i), 1.0f, false));
    state->onDetection(result);
    // Applies the detection result through the scheduler before the layout settles.
    scheduler.runDue();
    settleLayouts();
    ASSERT_EQ(list().order(), ids);

    QAccessibleInterface* apps = QAccessible::queryAccessibleInterface(&list());
    ASSERT_NE(apps, nullptr);
    EXPECT_EQ(apps->role(), QAccessible::List);
    // One accessible child per row, whether its card has been built or not.
    ASSERT_EQ(apps->childCount(), int(ids.size()));
    for (int i = 0; i < apps->childCount(); ++i) {
        QAccessibleInterface* row = apps->child(i);
        ASSERT_NE(row, nullptr) << i;
        EXPECT_EQ(row->role(), QAccessible::ListItem) << i;
        EXPECT_EQ(row->text(QAccessible::Name), QString("Example %1").arg(i));
        // Unbuilt rows are still reported as present to assistive technology.
        EXPECT_FALSE(row->state().invisible) << i;
        // The index maps back to the same child, so navigation by index stays consistent.
        EXPECT_EQ(apps->indexOfChild(row), i);
        EXPECT_EQ(row->parent()->object(), &list());
    }

    // An unbuilt row far below, focused from outside: its card is built, shown and scrolled to,
    // and the focus is on its first control.
    const int far = 30;
    // Row 30 has no card while the view is at the top.
    ASSERT_EQ(list().card(ids[far]), nullptr);
    QApplication::setActiveWindow(canvas.get());
    QAccessibleInterface* row = apps->child(far);
    ASSERT_NE(row->actionInterface(), nullptr);
    ASSERT_TRUE(row->actionInterface()->actionNames().contains(QAccessibleActionInterface::setFocusAction()));
    // The set-focus action on an unbuilt row must build its card, show it and scroll to it.
    row->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    settleLayouts();
    ASSERT_NE(list().card(ids[far]), nullptr);
    // Focus goes to the slider, the card's first control.
    EXPECT_EQ(QApplication::focusWidget(), list().card(ids[far])->slider());
    EXPECT_TRUE(meets(list().rowRect(ids[far]), viewport())) << "scrolled into view";
    expectCardsShownExactlyOnScreen();
}

TEST_F(MainWindowTest, WhisperButtonTogglesWhisperMode)
{
    MixerCanvas canvas(makeContext());
    EXPECT_EQ(canvas.whisperButtonText(), QString("Engage Whisper Mode"));
    EXPECT_EQ(canvas.whisperButton()->toolTip(),
        QString("Fades every app down to a whisper. One more tap brings everything back."));
    // One click turns Whisper Mode on in the model, and the button's text then offers to restore.
    canvas.whisperButton()->click();
    settle();
    EXPECT_TRUE(state->isWhisperMode());
    EXPECT_EQ(canvas.whisperButtonText(), QString("Whisper Mode on — tap to restore"));
}

TEST_F(MainWindowTest, BrowserCardsCarryTheirTabListWhenTheShellBuildsOne)
{
    std::vector<std::pair<QWidget*, std::size_t>> handed;
    makeContext();
    // The shell builds browser tab lists, so the test supplies both callbacks: a plain child
    // widget as the list, and a recorder of how many tabs each update hands it.
    context->shell.makeBrowserTabsList = [](const std::string&, const std::string&, QWidget* parent) {
        return new QWidget(parent);
    };
    context->shell.setBrowserTabs = [&](QWidget* list, const std::vector<BrowserTab>& tabs) {
        handed.emplace_back(list, tabs.size());
    };
    MixerCanvas canvas(*context);
    showTall(canvas);
    tick({ "com.google.Chrome", "org.mozilla.firefox" });
    BrowserTab tab { "1", "com.google.Chrome", "Docs", "https://example.org", true };
    // The first browser has two tabs and the second none: only a non-empty tab set gets a list and
    // a card with a flat bottom that joins it.
    state->onTabs({ { "com.google.Chrome", { tab, tab } }, { "org.mozilla.firefox", {} } });
    settle();
    ASSERT_NE(canvas.tabsList("com.google.Chrome"), nullptr);
    EXPECT_TRUE(canvas.appCard("com.google.Chrome")->flatBottom());
    EXPECT_EQ(canvas.tabsList("org.mozilla.firefox"), nullptr);
    EXPECT_FALSE(canvas.appCard("org.mozilla.firefox")->flatBottom());
    ASSERT_FALSE(handed.empty());
    // The last update handed the list both tabs.
    EXPECT_EQ(handed.back().second, 2u);

    // With no tabs the list goes away and the card's bottom is no longer flat.
    state->onTabs({});
    settle();
    EXPECT_EQ(canvas.tabsList("com.google.Chrome"), nullptr);
    EXPECT_FALSE(canvas.appCard("com.google.Chrome")->flatBottom());
}

// --- Application card

TEST_F(MainWindowTest, CardSubtitle)
{
    std::vector<AudioOutputDevice> devices { device("dac", "USB DAC", true), device("hp", "Headphones") };
    auto app = [](std::optional<std::string> route) { return AudioApp("com.x", "X", 1, false, route); };
    // Ducked wins over any route; a route to a listed device shows an arrow and its name; an
    // unknown route, no route or an empty device list fall back to the bundle ID.
    EXPECT_EQ(AppCardLarge::subtitle(app("hp"), true, devices), QString("Ducked"));
    EXPECT_EQ(AppCardLarge::subtitle(app("hp"), false, devices), QString("→ Headphones"));
    EXPECT_EQ(AppCardLarge::subtitle(app("gone"), false, devices), QString("com.x"));
    EXPECT_EQ(AppCardLarge::subtitle(app(std::nullopt), false, devices), QString("com.x"));
    EXPECT_EQ(AppCardLarge::subtitle(app("hp"), false, {}), QString("com.x"));
}

TEST_F(MainWindowTest, CardPercentMuteAndRoutingLook)
{
    makeContext();
    tick({ "a" });
    state->setGain(0.999f, "a");
    AppCardLarge card(*context, *state->app("a"), false, false, false);
    // A gain of 0.999 shows as 99%, so the percentage is cut down rather than rounded up.
    EXPECT_EQ(card.percentText(), QString("99%"));
    EXPECT_EQ(card.muteSymbol(), QString("speaker.wave.2"));
    EXPECT_EQ(card.muteHelp(), QString("Mute"));
    EXPECT_EQ(card.routingSymbol(), QString("headphones"));
    EXPECT_EQ(card.routingButton()->toolTip(), QString("Route to a specific output"));
    EXPECT_DOUBLE_EQ(card.contentOpacity(), 1.0);

    // The mute button writes the model at once; the card itself only changes when setApp hands it
    // the new state.
    card.muteButton()->click();
    EXPECT_TRUE(state->app("a")->muted);
    AudioApp muted = *state->app("a");
    muted.gain = 1.0f;
    muted.routedDeviceUID = "gone";
    // Muted, at full gain, routed to a device that is not listed: 100%, the slashed speaker,
    // dimmed content at 0.55 and the filled routing symbol, since any route is set.
    card.setApp(muted, false, false, false);
    EXPECT_EQ(card.percentText(), QString("100%"));
    EXPECT_EQ(card.muteSymbol(), QString("speaker.slash.fill"));
    EXPECT_EQ(card.muteHelp(), QString("Unmute"));
    EXPECT_DOUBLE_EQ(card.contentOpacity(), 0.55);
    EXPECT_EQ(card.routingSymbol(), QString("headphones.circle.fill"));
    muted.gain = 0;
    card.setApp(muted, false, false, false);
    EXPECT_EQ(card.percentText(), QString("0%"));
}

TEST(AppCardLargeTest, ScrollNudgeStaysInRange)
{
    // Each case is a start gain, a scroll delta and the result, held to [0, 1]: 0.5 with +10 gives
    // 0.55, 1.0 with +3 stays 1.0, and 0.5 with -100 stops at 0.
    const std::vector<std::tuple<float, double, float>> cases {
        { 0.5f, 10, 0.55f },
        { 1.0f, 3, 1.0f },
        { 0.0f, -3, 0.0f },
        { 0.5f, -100, 0.0f },
        { 0.5f, 0, 0.5f },
    };
    for (const auto& [gain, delta, expected] : cases)
        EXPECT_FLOAT_EQ(AppCardLarge::scrolledGain(gain, delta), expected) << gain << " " << delta;
}

TEST_F(MainWindowTest, ScrollOverTheSliderFollowsTheFlag)
{
    makeContext();
    tick({ "a" });
    state->setGain(1.0f, "a");
    // Drains the engine's recorded writes so the counts below start from zero.
    engine.take();
    AppCardLarge card(*context, *state->app("a"), false, false, false);

    // The scroll is consumed and the gain written once although it is already at 1.0 and cannot
    // rise.
    EXPECT_TRUE(card.handleScroll(2));
    EXPECT_FLOAT_EQ(state->app("a")->gain, 1.0f);
    EXPECT_EQ(engine.take().size(), 1u) << "the gain is set even when unchanged";

    // With the flag off the card does not consume the scroll, so it can pass to the enclosing
    // view, and nothing is written.
    shell.flags[ShellLink::scrollOverRowAdjustsVolume] = false;
    EXPECT_FALSE(card.handleScroll(-10));
    EXPECT_FLOAT_EQ(state->app("a")->gain, 1.0f);
    EXPECT_TRUE(engine.take().empty());
}

TEST_F(MainWindowTest, SliderWritesTheGain)
{
    makeContext();
    tick({ "a" });
    AppCardLarge card(*context, *state->app("a"), false, false, false);
    // Shown at a real size so the slider has a width the click can map to a value.
    card.resize(800, AppCardLarge::rowHeight);
    card.show();
    LevelSlider* slider = card.slider();
    // A click at the thumb's centre writes exactly the slider's resulting value to the model.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(int(slider->thumbCenterX()), slider->height() / 2));
    EXPECT_FLOAT_EQ(state->app("a")->gain, float(slider->value()));
}

TEST_F(MainWindowTest, RoutingMenuItemsAndCheck)
{
    makeContext();
    tick({ "a" });
    state->onDevices({ device("dac", "USB DAC", true), device("tv", "Living Room TV & Co") });
    AppCardLarge card(*context, *state->app("a"), false, false, false);

    // The caller owns the returned menu.
    std::unique_ptr<ChoiceMenu> menu(card.routingMenu(nullptr));
    QList<QAction*> actions = menu->actions();
    // System default, a separator, then one entry per device in model order.
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), QString("System default"));
    EXPECT_TRUE(actions[0]->isChecked());
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), QString("USB DAC"));
    // Qt reads a single & as a mnemonic marker, so a device name's ampersand appears doubled in
    // the action text.
    EXPECT_EQ(actions[3]->text(), QString("Living Room TV && Co"));
    EXPECT_FALSE(actions[2]->isChecked());
    EXPECT_FALSE(actions[3]->isChecked());

    // Choosing a device writes its uid as the app's route.
    actions[3]->trigger();
    EXPECT_EQ(state->app("a")->routedDeviceUID, std::optional<std::string>("tv"));
    // The card shows what it was last given, so setApp hands it the new route before the menu is
    // built again.
    card.setApp(*state->app("a"), false, false, false);
    menu.reset(card.routingMenu(nullptr));
    actions = menu->actions();
    EXPECT_FALSE(actions[0]->isChecked());
    EXPECT_FALSE(actions[2]->isChecked());
    EXPECT_TRUE(actions[3]->isChecked());
    actions[0]->trigger();
    EXPECT_EQ(state->app("a")->routedDeviceUID, std::nullopt);

    // With no devices the menu keeps only the default entry and the separator.
    state->onDevices({});
    menu.reset(card.routingMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_TRUE(menu->actions()[1]->isSeparator());
}

TEST_F(MainWindowTest, RoutedToAMissingDeviceChecksNothing)
{
    makeContext();
    tick({ "a" });
    state->onDevices({ device("dac", "USB DAC", true) });
    AudioApp app = *state->app("a");
    app.routedDeviceUID = "gone";
    AppCardLarge card(*context, app, false, false, false);
    std::unique_ptr<ChoiceMenu> menu(card.routingMenu(nullptr));
    // A route to a device that is not listed checks neither the default nor any device.
    for (QAction* action : menu->actions())
        EXPECT_FALSE(action->isChecked()) << action->text().toStdString();
    // The subtitle then falls back to the bundle ID, here "a".
    EXPECT_EQ(card.subtitleText(), QString("a"));
}

// --- Output card

TEST(OutputCardTest, DeviceNameAndCheck)
{
    // Every device gets object id 1; only uid, name and default flag matter here.
    auto d = [](std::string uid, std::string name, bool isDefault) { return AudioOutputDevice { uid, name, 1, isDefault }; };
    const std::vector<AudioOutputDevice> devices { d("spk", "Built-in Speakers", true), d("hp", "Studio Headphones", false) };
    // With no devices the name is always System Output; with devices, no route and an unknown
    // route both pick the default device, and with no default an unknown route again gives System
    // Output.
    EXPECT_EQ(OutputCard::currentDeviceName({}, std::nullopt), "System Output");
    EXPECT_EQ(OutputCard::currentDeviceName({}, "hp"), "System Output");
    EXPECT_EQ(OutputCard::currentDeviceName(devices, std::nullopt), "Built-in Speakers");
    EXPECT_EQ(OutputCard::currentDeviceName(devices, "hp"), "Studio Headphones");
    EXPECT_EQ(OutputCard::currentDeviceName(devices, "gone"), "Built-in Speakers");
    EXPECT_EQ(OutputCard::currentDeviceName({ d("hp", "Studio Headphones", false) }, "gone"), "System Output");

    // With no route the default device is current; a route matches by uid; an unknown route
    // matches none.
    EXPECT_TRUE(OutputCard::isCurrent(devices[0], std::nullopt));
    EXPECT_FALSE(OutputCard::isCurrent(devices[1], std::nullopt));
    EXPECT_TRUE(OutputCard::isCurrent(devices[1], "hp"));
    EXPECT_FALSE(OutputCard::isCurrent(devices[0], "hp"));
    EXPECT_FALSE(OutputCard::isCurrent(devices[0], "gone"));
}

TEST(OutputCardTest, IconFromTheDeviceName)
{
    // The order of checks matters: a name with both HDMI and Display gives display, HDMI alone
    // gives tv, and "Stv" gives tv, so tv is matched inside words regardless of case. Anything
    // else gets the speaker symbol.
    const std::vector<std::pair<std::string, QString>> cases {
        { "AirPods Pro", "airpods.max" },
        { "Beats Studio", "airpods.max" },
        { "Studio Headphones", "headphones" },
        { "Office Headset", "headphones" },
        { "Desk HDMI Display", "display" },
        { "Living Room TV", "tv" },
        { "HDMI", "tv" },
        { "Pro Audio Interface Stv", "tv" },
        { "Built-in Speakers", "hifispeaker.2.fill" },
        { "System Output", "hifispeaker.2.fill" },
    };
    for (const auto& [name, symbol] : cases)
        EXPECT_EQ(OutputCard::outputIcon(name), symbol) << name;
}

TEST_F(MainWindowTest, OutputCardFollowsTheModelAndWrites)
{
    makeContext();
    OutputCard card(*state);
    EXPECT_EQ(card.deviceNameText(), QString("System Output"));
    EXPECT_EQ(card.iconSymbol(), QString("hifispeaker.2.fill"));
    // With no devices the device menu has no entries.
    EXPECT_TRUE(std::unique_ptr<ChoiceMenu>(card.deviceMenu(nullptr))->actions().isEmpty());

    state->onDevices({ device("spk", "Built-in Speakers", true), device("hp", "Studio Headphones") });
    state->setMasterGain(0.999f);
    settle();
    EXPECT_EQ(card.deviceNameText(), QString("Built-in Speakers"));
    // Master gain 0.999 shows as 99%, cut down like the card's percentage.
    EXPECT_EQ(card.masterPercentText(), QString("99%"));
    std::unique_ptr<ChoiceMenu> menu(card.deviceMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_TRUE(menu->actions()[0]->isChecked());
    EXPECT_FALSE(menu->actions()[1]->isChecked());

    // Choosing the second device writes it as the output, and the card's name and icon follow.
    menu->actions()[1]->trigger();
    settle();
    EXPECT_EQ(state->outputDeviceUID(), std::optional<std::string>("hp"));
    EXPECT_EQ(card.deviceNameText(), QString("Studio Headphones"));
    EXPECT_EQ(card.iconSymbol(), QString("headphones"));

    card.resize(800, 80);
    card.show();
    LevelSlider* slider = card.masterSlider();
    // A click on the master slider writes its value as the master gain.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() / 4, slider->height() / 2));
    EXPECT_FLOAT_EQ(state->masterGain(), float(slider->value()));
    EXPECT_FALSE(slider->isLive());
}

// A drag keeps the thumb under the pointer through every refresh the model sends meanwhile
// (ticks, a late echo of the system volume, a write from another view); once released the
// slider follows the model again.
TEST_F(MainWindowTest, MainWindowSlidersHoldTheirDragAcrossRefreshes)
{
    struct Case {
        const char* name;
        std::function<LevelSlider*(MixerCanvas&)> slider;
        std::function<float()> modelValue;
        std::function<void(float)> outsideChange; // a value arriving from elsewhere mid-drag
    };
    // The master slider takes its outside change as the system volume arriving, the card slider as
    // another view's write to the app's gain.
    const Case cases[] {
        { "master", [](MixerCanvas& canvas) { return canvas.outputCard()->masterSlider(); },
            [this] { return state->masterGain(); }, [this](float v) { system.onVolume(v); } },
        { "application card", [](MixerCanvas& canvas) { return canvas.appCard("a")->slider(); },
            [this] { return state->app("a")->gain; }, [this](float v) { state->setGain(v, "a"); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh model for each case, so the first case's writes cannot leak into the second.
        state.reset();
        make();
        MixerCanvas canvas(makeContext());
        canvas.resize(1000, 900);
        tick({ "a" }, { "a" });
        canvas.show();
        settle();
        LevelSlider* slider = c.slider(canvas);
        ASSERT_NE(slider, nullptr);
        const int y = slider->height() / 2;
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() / 4, y));
        ASSERT_TRUE(slider->isDragging());
        // Three moves of 10 pixels; after each, an outside value of 0.9, 150 ms of scheduled time
        // and a tick must leave the slider at the value under the pointer.
        for (int step = 1; step <= 3; ++step) {
            QTest::mouseMove(slider, QPoint(slider->width() / 4 + 10 * step, y));
            const double underPointer = slider->value();
            c.outsideChange(0.9f);
            scheduler.advance(std::chrono::milliseconds(150));
            tick({ "a" }, { "a" });
            settle();
            // The slider must remain the same widget; a rebuilt card would drop the drag.
            ASSERT_EQ(c.slider(canvas), slider) << "step " << step;
            EXPECT_DOUBLE_EQ(slider->value(), underPointer) << "step " << step;
        }
        QTest::mouseMove(slider, QPoint(slider->width() / 2, y));
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() / 2, y));
        // Release writes the final position to the model.
        EXPECT_FLOAT_EQ(c.modelValue(), float(slider->value())) << "the drag ends on its last position";

        // After release the same outside value is followed, so the slider moves to the model's
        // value.
        c.outsideChange(0.9f);
        tick({ "a" }, { "a" });
        settle();
        EXPECT_DOUBLE_EQ(slider->value(), double(c.modelValue())) << "released, the slider follows the model";
    }
}

// --- Now playing

NowPlayingTrack track(std::string title, std::optional<std::string> artist, std::optional<std::string> source, bool playing)
{
    // Builds a track from its parts; artist and source may be absent.
    NowPlayingTrack track;
    track.title = std::move(title);
    track.artist = std::move(artist);
    track.sourceBundleID = std::move(source);
    track.isPlaying = playing;
    return track;
}

TEST_F(MainWindowTest, NowPlayingStripShowsTheTrackAndPressesKeys)
{
    makeContext();
    NowPlayingStrip strip(*state, directory, mediaKey);
    EXPECT_TRUE(strip.isHidden());

    // No source gives the caption "· Unknown" and no source icon, no artist gives no artist line,
    // and a playing track shows the pause symbol.
    state->onNowPlaying(track("Song", std::nullopt, std::nullopt, true));
    settle();
    EXPECT_FALSE(strip.isHidden());
    EXPECT_EQ(strip.captionText(), QString("· Unknown"));
    EXPECT_EQ(strip.titleText(), QString("Song"));
    EXPECT_EQ(strip.artistText(), std::nullopt);
    EXPECT_EQ(strip.playPauseSymbol(), QString("pause.fill"));
    EXPECT_FALSE(strip.showsSourceIcon());

    // The caption names the source app by its bundle ID, and a paused track shows the play symbol.
    state->onNowPlaying(track("Song", "Artist", "com.deezer.deezer-desktop", false));
    settle();
    EXPECT_EQ(strip.captionText(), QString("· Deezer Desktop"));
    EXPECT_EQ(strip.artistText(), std::optional<QString>("Artist"));
    EXPECT_EQ(strip.playPauseSymbol(), QString("play.fill"));
    EXPECT_FALSE(strip.showsSourceIcon());

    // Each button presses its media key exactly once.
    strip.previousButton()->click();
    strip.playPauseButton()->click();
    strip.nextButton()->click();
    EXPECT_EQ(keys.presses[MediaKey::previousTrack], 1);
    EXPECT_EQ(keys.presses[MediaKey::playPause], 1);
    EXPECT_EQ(keys.presses[MediaKey::nextTrack], 1);

    // Losing the track hides the strip again.
    state->onNowPlaying(std::nullopt);
    settle();
    EXPECT_TRUE(strip.isHidden());
}

// The main window on its mixer, shown and active, with a track playing and three applications
// of which "a" is live, for walking it by keyboard.
struct MixerKeyboardTest : MainWindowTest {
    MixerCanvas* open(int height)
    {
        makeContext();
        // The track is set before the window is built, so the mixer opens with its now-playing
        // strip shown.
        state->onNowPlaying(track("Song", "Artist", std::nullopt, true));
        tick({ "a", "b", "c" }, { "a" });
        window = std::make_unique<MainWindow>(*context);
        window->resize(MainWindow::minimumWidth, height);
        window->show();
        QApplication::setActiveWindow(window.get());
        // Eight turns for the window's nested layouts to settle before rows are placed.
        for (int turn = 0; turn < 8; ++turn)
            QCoreApplication::processEvents();
        // Null if the window's canvas is not a mixer.
        return qobject_cast<MixerCanvas*>(window->canvas()->canvas());
    }

    std::unique_ptr<MainWindow> window;
};

// At the window's smallest size with the now-playing strip shown the application list starts
// below the visible area: Tab from the output card still goes on to the first row, whose card
// is brought in and scrolled to, and Shift+Tab from there goes back.
TEST_F(MixerKeyboardTest, TabFromTheOutputCardReachesTheFirstRowBelowTheFold)
{
    // At the minimum height the output card and strip push the first row out of view.
    MixerCanvas* canvas = open(MainWindow::minimumHeight);
    ASSERT_NE(canvas, nullptr);
    ASSERT_FALSE(canvas->nowPlayingStrip()->isHidden());
    MixerAppList& list = *canvas->appList();
    auto* scroll = canvas->findChild<QScrollArea*>();
    auto inView = [&] {
        QWidget* viewport = scroll->viewport();
        QRect view(list.mapFrom(viewport, QPoint(0, 0)), viewport->size());
        return view.intersects(list.rowRect("a"));
    };
    ASSERT_FALSE(inView()) << "the list starts below the fold";

    OutputCard* output = canvas->outputCard();
    output->masterSlider()->setFocus(Qt::TabFocusReason);
    // Tab from the master slider must build the first row's card, scroll to it and focus its
    // slider.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    for (int turn = 0; turn < 8; ++turn)
        QCoreApplication::processEvents();
    ASSERT_NE(list.card("a"), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), list.card("a")->slider());
    EXPECT_TRUE(list.card("a")->isVisible());
    EXPECT_TRUE(inView());

    // Shift+Tab from that slider returns to the output card.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_TRUE(output->isAncestorOf(QApplication::focusWidget()));
}

// --- Texts cut to their place

// Wherever the main window cuts a text to one line (cards, profile tiles, the now-playing
// strip, profile editor rows, duck rows), the pointer on it shows the whole text, as written,
// and assistive technology reads the whole text once, as its name.
TEST_F(MainWindowTest, ACutTextShowsWholeToThePointerAndAssistiveTechnology)
{
    makeContext();
    // The name holds doubled spaces, an ampersand and angle brackets, so the tooltip and
    // accessible name must carry it exactly, and both texts are long enough to be cut.
    const std::string name = "Visual Studio Code  -  Insiders & <Friends>";
    const std::string id = "com.visualstudio.code.insiders.with.a.long.identifier";
    workspace.launch(SimulatedWorkspace::app(id, name));
    AudioApp app(id, name, 0.5f, false);

    // Widths below are small enough that each widget cuts its texts.
    AppCardLarge card(*context, app, true, false, false);
    card.resize(420, AppCardLarge::rowHeight);
    const Profile saved(Uuid::random(), name, { app }, Date());
    ProfileTile tile(*state, saved);
    tile.refresh(saved, false, false, Date());
    tile.resize(200, 60);
    state->onNowPlaying(track(name, name, std::nullopt, true));
    NowPlayingStrip strip(*state, directory, mediaKey);
    settle();
    strip.resize(360, strip.sizeHint().height());
    ProfileEditorRow editorRow(directory, 0);
    editorRow.refresh(app, {});
    editorRow.resize(420, 44);
    DuckAppRow duckRow(directory, id);
    duckRow.resize(260, 44);

    struct Case {
        QWidget* widget;
        const char* what;
        std::vector<std::string> cut;
    };
    // Each case lists the whole texts its labels must cut, in label order: the card cuts name and
    // id, the strip its title and artist, both of which are the name here.
    for (const Case& c : { Case { &card, "card", { name, id } }, Case { &tile, "profile tile", { name } },
             Case { &strip, "now-playing strip", { name, name } }, Case { &editorRow, "profile editor row", { name } },
             Case { &duckRow, "duck row", { name, id } } }) {
        c.widget->show();
        // A label shows a cut text as the text's start and an ellipsis.
        auto wholeOf = [&](const QLabel* label) -> std::optional<std::string> {
            if (!label->isVisible() || !label->text().endsWith(QStringLiteral("…")))
                return std::nullopt;
            for (const std::string& text : { name, id })
                if (QString::fromStdString(text).startsWith(label->text().chopped(1)))
                    return text;
            return std::nullopt;
        };
        std::vector<std::string> cut;
        for (QLabel* label : c.widget->findChildren<QLabel*>()) {
            std::optional<std::string> whole = wholeOf(label);
            if (!whole)
                continue;
            cut.push_back(*whole);
            QString text = QString::fromStdString(*whole);
            // Hovering the label's centre shows the whole text, the label's accessible name is
            // that text, and the widget's description leaves it out so it is read once.
            EXPECT_EQ(test::toolTipAt(*c.widget, label->mapTo(c.widget, label->rect().center())), text) << c.what;
            EXPECT_EQ(test::accessibleName(*label), text) << c.what;
            EXPECT_THAT(test::accessibleDescription(*c.widget).toStdString(), ::testing::Not(::testing::HasSubstr(*whole)))
                << c.what << ": read once";
        }
        EXPECT_EQ(cut, c.cut) << c.what;
    }
    // A tile's description is its summary and its only hint to its context menu, cut or whole.
    for (int width : { 200, 900 }) {
        tile.resize(width, 60);
        EXPECT_EQ(test::accessibleDescription(tile), tile.summaryText() + "; the context menu applies, duplicates or deletes it")
            << width;
    }
}

// A keyboard user tabbing through the mixer stops on every control of a card, slider first,
// and each control there and in the accessibility tree says what it does.
TEST_F(MixerKeyboardTest, TabReachesEveryMixerControlAndEachHasAName)
{
    MixerCanvas* canvas = open(900);
    ASSERT_NE(canvas, nullptr);
    MixerAppList& list = *canvas->appList();

    // Walks Tab stops from the master slider through the window.
    std::vector<QWidget*> reached = tabWalk(canvas->outputCard()->masterSlider(), window.get());
    // A control never reached gets reached.size(), so the EXPECT_LT checks below mean "was
    // reached".
    auto at = [&](const QWidget* w) { return std::find(reached.begin(), reached.end(), w) - reached.begin(); };
    ASSERT_NE(list.card("a"), nullptr);
    const AppCardLarge& card = *list.card("a");
    const std::vector<QWidget*> expected { card.slider(), card.routingButton(), card.muteButton() };
    for (QWidget* control : expected)
        EXPECT_LT(at(control), std::ptrdiff_t(reached.size())) << control->metaObject()->className();
    // The card's three controls are consecutive stops: slider, then routing, then mute.
    EXPECT_EQ(at(card.routingButton()), at(card.slider()) + 1);
    EXPECT_EQ(at(card.muteButton()), at(card.slider()) + 2);
    for (QWidget* control : { static_cast<QWidget*>(canvas->nowPlayingStrip()->previousButton()),
             static_cast<QWidget*>(canvas->nowPlayingStrip()->playPauseButton()) })
        EXPECT_LT(at(control), std::ptrdiff_t(reached.size())) << "now playing";

    EXPECT_THAT(misreadControls(reached, window.get()), ::testing::IsEmpty());
    QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(card.slider());
    // The slider's accessible name is the app's name followed by " volume".
    EXPECT_EQ(slider->text(QAccessible::Name), state->apps().front().name.c_str() + QString(" volume"));
}

// A card's route button says where the application's sound goes, and its status line (ducked,
// or the device it is routed to) is told by whichever of its controls has the keyboard.
TEST_F(MainWindowTest, ACardsControlsTellWhereItsSoundGoesAndWhetherItIsDucked)
{
    makeContext();
    state->onDevices({ device("spk", "Built-in Speakers", true), device("hp", "Studio Headphones") });
    struct Case {
        const char* what;
        std::optional<std::string> route;
        bool ducked;
        QString routeName;
        QString sliderAndMute; // their description
        QString routeButton; // its description
    };
    // Each case gives the route button's name, the slider and mute description, and the route
    // button's description; an unlisted route reads as System default, and the route button's
    // description only says whether the app is ducked.
    const QString prefix = "Output device for Alpha: ";
    for (const Case& c : {
             Case { "not routed", std::nullopt, false, prefix + "System default", "", "" },
             Case { "routed", std::string("hp"), false, prefix + "Studio Headphones", "Plays on Studio Headphones", "" },
             Case { "routed to a device that is gone", std::string("usb"), false, prefix + "System default",
                 "Plays on System default", "" },
             Case { "ducked", std::nullopt, true, prefix + "System default", "Ducked", "Ducked" },
             Case { "ducked and routed", std::string("hp"), true, prefix + "Studio Headphones",
                 "Ducked, plays on Studio Headphones", "Ducked" } }) {
        AudioApp app("org.example.alpha", "Alpha", 0.5f, false);
        app.routedDeviceUID = c.route;
        AppCardLarge card(*context, app, true, c.ducked, false);
        EXPECT_EQ(card.routingButton()->accessibleName(), c.routeName) << c.what;
        for (QWidget* control : { static_cast<QWidget*>(card.slider()), static_cast<QWidget*>(card.muteButton()) })
            EXPECT_EQ(control->accessibleDescription(), c.sliderAndMute) << c.what << " " << control->metaObject()->className();
        EXPECT_EQ(card.routingButton()->accessibleDescription(), c.routeButton) << c.what;
    }
}

} // namespace
} // namespace tw::test
