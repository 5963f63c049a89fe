/*
 * Tests how the shell lists a browser's open tabs: TabListing's ordering and text helpers, then
 * the compact and full list widgets built over the fixture's BrowserTabActivator. A row click or
 * key press hands activation to the activator, which queues work on tabBackground; draining that
 * executor runs it, and the RecordingScriptHost records the script, which tests compare with
 * activationScript for the tab. Lists start collapsed, and setTabs replaces the snapshot while
 * keeping the expanded state and the rows of tabs that remain. Fades and chevron turns run on
 * ManualAnimationDriver, stepped by explicit milliseconds.
 */
#include "shell/ShellFixture.h"

#include "Tonewarden/shell/BrowserTabsList.h"
#include "Tonewarden/shell/CompactTabsList.h"
#include "Tonewarden/shell/DisclosureHeader.h"
#include "Tonewarden/shell/TabListing.h"
#include "Tonewarden/shell/TabRow.h"
#include "Tonewarden/design/Appearance.h"
#include "Tonewarden/design/DesignSystem.h"

#include "Support/qt/KeyboardWalk.h"
#include "Support/qt/ManualAnimationDriver.h"
#include "Support/qt/ShownToolTip.h"

#include <QAccessibleActionInterface>
#include <QEnterEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <QImage>
#include <QTest>

#include <cmath>

namespace tw::test {
namespace {

using ::testing::ElementsAre;

// The browser identifier every fixture tab is listed under.
const std::string chrome = "com.google.Chrome";

// Titles alone, in list order, so an ordering can be compared as plain strings.
std::vector<std::string> titles(const std::vector<BrowserTab>& tabs)
{
    std::vector<std::string> out;
    for (const auto& tab : tabs)
        out.push_back(tab.title);
    return out;
}

TEST(TabListingOrder, ActiveFirstThenTitlesIgnoringCaseWithTiesInDeliveredOrder)
{
    // Tab number n gives each tab a distinct id; only the title and the active flag vary.
    auto t = [](int n, std::string title, bool active) { return ShellTest::tab(chrome, 1, n, title, "https://x.example", active); };
    // Active tabs come first, so "beta" leads although "Alpha" sorts before it; "Alpha" and
    // "alpha" are equal ignoring case and keep their delivered order.
    EXPECT_THAT(titles(TabListing::sorted({ t(1, "beta", true), t(2, "Alpha", false), t(3, "alpha", false) })),
        ElementsAre("beta", "Alpha", "alpha"));
    // Reversed delivery flips that tie, so "alpha" now comes before "Alpha".
    EXPECT_THAT(titles(TabListing::sorted({ t(1, "alpha", false), t(2, "Alpha", false), t(3, "beta", true) })),
        ElementsAre("beta", "alpha", "Alpha"));
    // Two active tabs are ordered by title among themselves, Docs before Mail, ahead of the
    // inactive zeta.
    EXPECT_THAT(titles(TabListing::sorted({ t(1, "zeta", false), t(2, "Mail", true), t(3, "Docs", true) })),
        ElementsAre("Docs", "Mail", "zeta"));
}

TEST(TabListingHostLetter, AfterRemovingEveryWwwPrefix)
{
    struct Case {
        const char* url;
        const char* letter;
    };
    for (const Case& c : std::vector<Case> {
             { "https://www.example.com/a", "E" },
             { "https://WWW.Example.com", "E" },
             { "https://news.www.site.org", "N" },
             { "https://www.", "?" },
             { "about:blank", "?" },
             { "not an address", "?" },
             { "", "?" },
         })
        EXPECT_EQ(TabListing::hostLetter(c.url), c.letter) << c.url;
}

TEST(TabListingTexts, CountsTheTabs)
{
    // Singular for one tab, plural otherwise, zero included; overflow(12) giving "+ 4 more" fits
    // the eight rows a compact list shows.
    EXPECT_EQ(TabListing::fullHeader(1), "1 tab open");
    EXPECT_EQ(TabListing::fullHeader(3), "3 tabs open");
    EXPECT_EQ(TabListing::compactHeader(1), "1 tab");
    EXPECT_EQ(TabListing::compactHeader(0), "0 tabs");
    EXPECT_EQ(TabListing::overflow(12), "+ 4 more");
}

// Adds a maker of count inactive tabs in one window, titled "Tab 1" onward, each with its own
// address.
struct TabListTest : ShellTest {
    std::vector<BrowserTab> tabs(int count)
    {
        std::vector<BrowserTab> out;
        for (int i = 1; i <= count; ++i)
            out.push_back(tab(chrome, 1, i, "Tab " + std::to_string(i), "https://t" + std::to_string(i) + ".example"));
        return out;
    }
};

TEST_F(TabListTest, CompactListShowsEightRowsAndCountsTheRest)
{
    // Nine tabs: the header counts all nine, but when expanded only eight rows show and the ninth
    // is summed up in the overflow text.
    CompactTabsList nine(activator, chrome, tabs(9));
    EXPECT_EQ(nine.header()->text(), "9 tabs");
    EXPECT_TRUE(nine.shownTabs().empty()) << "collapsed at first";
    EXPECT_EQ(nine.header()->contentsMargins().bottom(), 6);
    nine.setExpanded(true);
    EXPECT_EQ(nine.shownTabs().size(), 8u);
    EXPECT_EQ(nine.overflowText(), "+ 1 more");
    EXPECT_EQ(nine.header()->contentsMargins().bottom(), 4);

    CompactTabsList eight(activator, chrome, tabs(8));
    eight.setExpanded(true);
    EXPECT_EQ(eight.shownTabs().size(), 8u);
    // At exactly eight there is nothing left to count, so the overflow text is empty.
    EXPECT_EQ(eight.overflowText(), "");
}

TEST_F(TabListTest, CompactListStaysExpandedAcrossSnapshotsAndReusesRows)
{
    CompactTabsList list(activator, chrome, tabs(2));
    list.resize(300, 100);
    list.show();
    // A real click at x = 40 on the header's middle expands it the way a user would, not through
    // setExpanded.
    QTest::mouseClick(list.header(), Qt::LeftButton, Qt::NoModifier, QPoint(40, list.header()->height() / 2));
    ASSERT_TRUE(list.isExpanded());
    QWidget* first = list.rowWidgets().at(0);

    auto next = tabs(3);
    // Making the new third tab active moves it to the top of the next snapshot.
    next[2].isActive = true;
    list.setTabs(next);
    EXPECT_TRUE(list.isExpanded());
    EXPECT_THAT(titles(list.shownTabs()), ElementsAre("Tab 3", "Tab 1", "Tab 2"));
    // Tab 1 moved from index 0 to index 1 but kept its widget, so rows follow their tabs.
    EXPECT_EQ(list.rowWidgets().at(1), first) << "a tab keeps its row";
}

TEST_F(TabListTest, ClickingACompactRowActivatesItsTab)
{
    CompactTabsList list(activator, chrome, tabs(2));
    list.setExpanded(true);
    list.resize(300, 100);
    list.show();
    QWidget* second = list.rowWidgets().at(1);
    EXPECT_EQ(test::toolTipAt(*second, second->rect().center()), "https://t2.example");
    QTest::mouseClick(second, Qt::LeftButton, Qt::NoModifier, QPoint(60, second->height() / 2));
    // Activation runs on tabBackground, so no script is recorded until that executor is drained.
    tabBackground.drain();
    ASSERT_EQ(scripts.scripts.size(), 1u);
    EXPECT_EQ(scripts.scripts[0], BrowserTabActivator::activationScript(chrome, tabs(2)[1]));
}

// Both lists' rows show a tab's address exactly as written, to the pointer and to assistive
// technology, also when the row cuts the title; the whole title is the row's name.
TEST_F(TabListTest, RowsShowTheirAddressAsWrittenAndTheWholeTitle)
{
    // Long enough to be cut off in any row, so the name checks below show that the whole title is
    // given.
    const std::string longTitle = "B: a page whose title is far too long for any row of either list to show whole";
    // Spaces, ampersands and markup in both title and address, which must come through as written,
    // not as rich text.
    const std::vector<BrowserTab> odd { tab(chrome, 1, 1, "A  &  <b>", "https://t.example/?q=AT&amp;T&x=<b>y</b>"),
        tab(chrome, 1, 2, longTitle, "https://t.example/two  spaces") };
    const QString expected[] { QString::fromStdString(odd[0].urlString), QString::fromStdString(odd[1].urlString) };
    CompactTabsList compact(activator, chrome, odd);
    compact.setExpanded(true);
    BrowserTabsList full(activator, chrome, "Chrome", odd);
    full.setExpanded(true);
    for (QWidget* list : { static_cast<QWidget*>(&compact), static_cast<QWidget*>(&full) }) {
        list->resize(400, 200);
        list->show();
    }
    std::vector<QWidget*> rows = compact.rowWidgets();
    for (TabRow* row : full.rows())
        rows.push_back(row);
    ASSERT_EQ(rows.size(), 4u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // i % 2 picks the tab: the titles start with A and B, so title order equals the order
        // given here in both lists of two rows.
        const BrowserTab& shown = odd[i % 2]; // each list in title order
        EXPECT_EQ(test::toolTipAt(*rows[i], rows[i]->rect().center()), expected[i % 2]) << i;
        EXPECT_EQ(test::accessibleDescription(*rows[i]), expected[i % 2]) << i;
        EXPECT_EQ(test::accessibleName(*rows[i]), QString::fromStdString(shown.title)) << i;
    }
}

// Both lists work from the keyboard and for assistive technology. Tab goes from the header
// through the rows in the order shown, also rows that came after the list was shown, before
// what follows the list; Space and Return on the header expand and collapse, and on a row bring
// its tab to the front. The header is a named, expandable button, each row a button named
// after its tab.
TEST_F(TabListTest, HeaderAndRowsWorkFromTheKeyboard)
{
    // Each case builds one kind of list and reads its rows, so the same keyboard walk runs on
    // both.
    struct Case {
        const char* what;
        std::function<QWidget*(QWidget* host)> make;
        std::function<void(QWidget* list, const std::vector<BrowserTab>&)> setTabs;
        std::function<std::vector<QWidget*>(QWidget* list)> rows;
    };
    const std::vector<Case> cases {
        { "compact",
            [&](QWidget* host) { return new CompactTabsList(activator, chrome, tabs(1), host); },
            [](QWidget* list, const std::vector<BrowserTab>& t) { static_cast<CompactTabsList*>(list)->setTabs(t); },
            [](QWidget* list) { return static_cast<CompactTabsList*>(list)->rowWidgets(); } },
        { "full",
            [&](QWidget* host) { return new BrowserTabsList(activator, chrome, "Chrome", tabs(1), host); },
            [](QWidget* list, const std::vector<BrowserTab>& t) { static_cast<BrowserTabsList*>(list)->setTabs(t); },
            [](QWidget* list) {
                std::vector<QWidget*> rows;
                for (TabRow* row : static_cast<BrowserTabsList*>(list)->rows())
                    rows.push_back(row);
                return rows;
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case's scripts are cleared so the final check sees only this case's
        // activations.
        scripts.scripts.clear();
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        QWidget* list = c.make(&host);
        column->addWidget(list);
        auto* after = new QPushButton("After", &host);
        column->addWidget(after);
        host.resize(400, 300);
        host.show();
        // The window is activated and a few event-loop turns let showing, activation and focus
        // settle before keys are sent.
        QApplication::setActiveWindow(&host);
        for (int turn = 0; turn < 4; ++turn)
            QCoreApplication::processEvents();
        DisclosureHeader* header = list->findChild<DisclosureHeader*>();
        ASSERT_NE(header, nullptr);
        QAccessibleInterface* headerAccess = QAccessible::queryAccessibleInterface(header);
        EXPECT_EQ(headerAccess->role(), QAccessible::Button);
        EXPECT_TRUE(headerAccess->state().expandable);
        EXPECT_TRUE(headerAccess->state().collapsed);

        // Focus starts on After, so Backtab from there must land on the header, the widget before
        // it.
        after->setFocus(Qt::TabFocusReason); // the window gave the header its first focus
        QTest::keyClick(after, Qt::Key_Backtab);
        ASSERT_TRUE(header->hasFocus());
        EXPECT_TRUE(header->showsFocusRing());
        // Space expands, Return collapses, and the accessible press action expands again, each one
        // a toggle.
        QTest::keyClick(header, Qt::Key_Space);
        EXPECT_TRUE(header->isExpanded());
        EXPECT_TRUE(headerAccess->state().expanded);
        QTest::keyClick(header, Qt::Key_Return);
        EXPECT_FALSE(header->isExpanded());
        headerAccess->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        ASSERT_TRUE(header->isExpanded());

        // Rows made while the list is shown, one in the middle of the order.
        std::vector<BrowserTab> three = tabs(3);
        // Showing tabs 1 and 3 first and then all three makes Tab 2's row in the middle after the
        // list is shown; the walk below must still reach it in place.
        c.setTabs(list, { three[0], three[2] });
        c.setTabs(list, three);
        for (int turn = 0; turn < 4; ++turn)
            QCoreApplication::processEvents();
        const std::vector<QWidget*> rows = c.rows(list);
        ASSERT_EQ(rows.size(), 3u);
        std::vector<QWidget*> expected { header };
        expected.insert(expected.end(), rows.begin(), rows.end());
        expected.push_back(after);
        // tabWalk records focus as Tab is pressed from the header; reachedAmong keeps only the
        // expected widgets, so the walk must meet the header, each row in shown order, then After.
        const std::vector<QWidget*> reached = tabWalk(header, &host);
        EXPECT_EQ(reachedAmong(reached, expected), expected);
        EXPECT_THAT(misreadControls(reached, &host), ::testing::IsEmpty());
        EXPECT_EQ(test::accessibleName(*rows[1]), "Tab 2");
        EXPECT_EQ(QAccessible::queryAccessibleInterface(rows[1])->role(), QAccessible::Button);

        // Return on the second row and Space on the third each queue one activation, recorded in
        // that order once drained.
        QTest::keyClick(rows[1], Qt::Key_Return);
        QTest::keyClick(rows[2], Qt::Key_Space);
        tabBackground.drain();
        EXPECT_THAT(scripts.scripts, ElementsAre(BrowserTabActivator::activationScript(chrome, three[1]),
                                         BrowserTabActivator::activationScript(chrome, three[2])));
    }
}

TEST_F(TabListTest, FullListHeaderRowsAndActivation)
{
    // One tab, and still collapsed, so no row widgets exist yet.
    BrowserTabsList list(activator, chrome, "Chrome", tabs(1));
    EXPECT_EQ(list.header()->text(), "1 tab open");
    EXPECT_TRUE(list.rows().empty());
    list.setExpanded(true);
    list.resize(400, 200);
    list.show();
    ASSERT_EQ(list.rows().size(), 1u);
    TabRow* row = list.rows()[0];
    EXPECT_EQ(test::toolTipAt(*row, row->rect().center()), "https://t1.example");
    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(20, row->height() / 2));
    tabBackground.drain();
    EXPECT_EQ(scripts.scripts.size(), 1u);

    auto more = tabs(3);
    // Growing to three tabs keeps the list expanded, recounts the header and keeps the existing
    // row for Tab 1 at the top.
    list.setTabs(more);
    EXPECT_TRUE(list.isExpanded());
    EXPECT_EQ(list.header()->text(), "3 tabs open");
    EXPECT_EQ(list.rows().size(), 3u);
    EXPECT_EQ(list.rows()[0], row);
}

// On the virtual animation clock: a click on the header turns the chevron and fades the rows
// in, a second click turns it back and fades them out; half-way each is between its ends.
TEST_F(TabListTest, ExpandingTurnsTheChevronAndFadesTheRows)
{
    // Drives Qt animations by hand from here on, so time only moves when the test steps it.
    ManualAnimationDriver driver;
    CompactTabsList compact(activator, chrome, tabs(9));
    BrowserTabsList full(activator, chrome, "Chrome", tabs(3));
    struct Case {
        const char* name;
        QWidget& list;
        DisclosureHeader* header;
        int millis;
    };
    // The compact list animates over 120 ms and the full list over 150 ms, and each case steps by
    // its own duration.
    for (const Case& c : { Case { "compact", compact, compact.header(), 120 }, Case { "full", full, full.header(), 150 } }) {
        SCOPED_TRACE(c.name);
        c.list.resize(320, 300);
        c.list.show();
        // The rows' Appearance reports the fade's progress; its parent is the box that is hidden
        // once collapsed.
        auto* rows = c.list.findChild<Appearance*>();
        ASSERT_NE(rows, nullptr);
        auto* rowsBox = static_cast<QWidget*>(rows->parent());
        auto click = [&] { QTest::mouseClick(c.header, Qt::LeftButton, Qt::NoModifier, QPoint(40, c.header->height() / 2)); };

        for (bool expand : { true, false }) {
            SCOPED_TRACE(expand ? "expanding" : "collapsing");
            qreal from = expand ? 0 : 1;
            qreal to = 1 - from;
            click();
            // At half the duration, both the chevron turn and the fade must be more than 0.2 from
            // where they started and short of their end.
            driver.advance(c.millis / 2);
            for (qreal midway : { c.header->chevronTurn(), rows->progress() }) {
                EXPECT_GT(std::abs(midway - from), 0.2) << "on its way";
                EXPECT_GT(std::abs(to - midway), 0) << "not there yet";
            }
            // The box stays visible mid-way even while collapsing, so the fade-out can be seen.
            EXPECT_FALSE(rowsBox->isHidden()) << "shown while it fades either way";
            // A further full duration is past the end, so both settle exactly on the target, and
            // the box hides only once collapsing has finished.
            driver.advance(c.millis);
            EXPECT_EQ(c.header->chevronTurn(), to);
            EXPECT_EQ(rows->progress(), to);
            EXPECT_EQ(rowsBox->isHidden(), !expand);
        }
        EXPECT_FALSE(driver.isAnimating());
    }
}

TEST_F(TabListTest, ARowsHoverBackgroundAndArrowFadeInAndOut)
{
    BrowserTabsList list(activator, chrome, "Chrome", tabs(1));
    list.setExpanded(true);
    list.resize(400, 200);
    list.show();
    TabRow* row = list.rows().at(0);
    // The hover's background, sampled in the row's inset left of the badge.
    auto background = [&] {
        // Renders the row into a transparent image and reads the alpha at x = 4, inside the inset
        // before the badge; 0 means no hover background there.
        QImage image(row->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        row->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        return qAlpha(image.pixel(4, row->height() / 2));
    };
    // The alpha the hover background reaches when fully shown.
    const int full = Color::cardBGHover().alpha();
    ASSERT_EQ(background(), 0);

    ManualAnimationDriver driver;
    // A synthetic enter event at (5, 5) starts the hover as the pointer would.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(row, &enter);
    EXPECT_TRUE(row->isHovering());
    // 60 ms in, the hover is part-way and the sampled alpha lies between none and full.
    driver.advance(60);
    EXPECT_GT(row->hoverAmount(), 0.2);
    EXPECT_LT(row->hoverAmount(), 1);
    EXPECT_GT(background(), 0);
    EXPECT_LT(background(), full);
    // 180 ms in total: the hover is complete and the background matches the full alpha within
    // rounding.
    driver.advance(120);
    EXPECT_EQ(row->hoverAmount(), 1);
    EXPECT_NEAR(background(), full, 1);

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(row, &leave);
    // Leaving fades back the same way, ending with no background and no animation still running.
    driver.advance(60);
    EXPECT_GT(row->hoverAmount(), 0);
    EXPECT_LT(row->hoverAmount(), 0.8);
    driver.advance(120);
    EXPECT_EQ(row->hoverAmount(), 0);
    EXPECT_EQ(background(), 0);
    EXPECT_FALSE(driver.isAnimating());
}

} // namespace
} // namespace tw::test
