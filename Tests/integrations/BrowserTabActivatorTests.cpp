/*
 * These tests cover BrowserTabActivator, which brings a browser tab to the front from nothing but
 * the tab's identifier. Its static helpers read a window and tab number from the identifier, map a
 * bundle identifier to an application name, and build the script text for the Safari or Chromium
 * family. activate sends that script through the SimulatedScriptHost on a background executor. A
 * BrowserTabMonitor over the same host reads the tab identities before activation and the
 * resulting window order after it. A script failure logs one line per tab, and a host that cannot
 * make scripts produces no log at all.
 */
#include "Tonewarden/integrations/BrowserTabActivator.h"
#include "Tonewarden/integrations/BrowserTabMonitor.h"

#include "Platform/simulated/CapturingLogSink.h"
#include "Platform/simulated/SimulatedScriptHost.h"
#include "Support/ManualScheduler.h"

#include "Support/IntegrationsPrinting.h"

#include <gmock/gmock.h>

using namespace tw;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// activate reads nothing from a tab in these tests but its identifier, so the other fields stay
// empty.
BrowserTab tabWithID(std::string id)
{
    return BrowserTab { std::move(id), "", "", "", false };
}

struct PositionCase {
    const char* tabID;
    std::int64_t window;
    std::int64_t tab;
};

void PrintTo(const PositionCase& c, std::ostream* out) { *out << c.tabID; }

class ActivatorPosition : public testing::TestWithParam<PositionCase> { };

// After empty pieces between colons are dropped, the window comes from the second piece and the
// tab from the last, each as the number after its first character, é and ü counting as one. A
// missing piece, a piece with no digits, or a number too large for int64 gives 1, which is why w3
// serves as both window and tab and why t9 alone gives window 1.
TEST_P(ActivatorPosition, ReadsNumbersFromTheIdentity)
{
    auto at = BrowserTabActivator::position(GetParam().tabID);
    EXPECT_EQ(at, (BrowserTabActivator::Position { GetParam().window, GetParam().tab })) << GetParam().tabID;
}

INSTANTIATE_TEST_SUITE_P(Identities, ActivatorPosition, testing::Values(
    PositionCase { "com.apple.Safari:w2:t5", 2, 5 },
    PositionCase { "com.brave.Browser:w1:t3", 1, 3 },
    PositionCase { "com.google.Chrome:w12:t40", 12, 40 },
    PositionCase { "com.google.Chrome:w01:t007", 1, 7 },
    PositionCase { "com.google.Chrome::w2::t5:", 2, 5 }, // empty pieces dropped
    PositionCase { "com.google.Chrome:wx:t4", 1, 4 },
    PositionCase { "com.google.Chrome:wx:ty", 1, 1 },
    PositionCase { "com.google.Chrome:w:t", 1, 1 },
    PositionCase { "com.google.Chrome:w3", 3, 3 }, // the window piece is also the last
    PositionCase { "com.google.Chrome", 1, 1 },
    PositionCase { "t9", 1, 9 },
    PositionCase { "", 1, 1 },
    PositionCase { ":::", 1, 1 },
    PositionCase { "com.google.Chrome:é4:ü5", 4, 5 },
    PositionCase { "com.google.Chrome:w99999999999999999999:t2", 1, 2 }));

// The try block lets a window or tab that no longer exists leave Safari just activated, with no
// error; setting index to 1 brings the chosen window to the front.
TEST(BrowserTabActivatorScripts, SafariTextIsExact)
{
    EXPECT_EQ(BrowserTabActivator::activationScript("com.apple.Safari", tabWithID("com.apple.Safari:w2:t5")),
        "tell application \"Safari\"\n"
        "    activate\n"
        "    try\n"
        "        tell window 2 to set current tab to tab 5\n"
        "        set index of window 2 to 1\n"
        "    end try\n"
        "end tell");
}

// Chromium browsers select the tab by active tab index instead of Safari's current tab.
TEST(BrowserTabActivatorScripts, ChromiumTextIsExact)
{
    EXPECT_EQ(BrowserTabActivator::activationScript("com.brave.Browser", tabWithID("com.brave.Browser:w1:t3")),
        "tell application \"Brave Browser\"\n"
        "    activate\n"
        "    try\n"
        "        tell window 1 to set active tab index to 3\n"
        "        set index of window 1 to 1\n"
        "    end try\n"
        "end tell");
}

// Chromium identifiers map to their application names, and any other identifier, including Safari
// and Firefox, falls back to Google Chrome. activationScript checks for Safari before this
// mapping, since the Safari script names Safari.
TEST(BrowserTabActivatorScripts, ApplicationNames)
{
    EXPECT_EQ(BrowserTabActivator::appName("com.google.Chrome"), "Google Chrome");
    EXPECT_EQ(BrowserTabActivator::appName("com.brave.Browser"), "Brave Browser");
    EXPECT_EQ(BrowserTabActivator::appName("company.thebrowser.Browser"), "Arc");
    EXPECT_EQ(BrowserTabActivator::appName("com.microsoft.edgemac"), "Microsoft Edge");
    EXPECT_EQ(BrowserTabActivator::appName("org.mozilla.firefox"), "Google Chrome");
    EXPECT_EQ(BrowserTabActivator::appName("com.apple.Safari"), "Google Chrome");
    EXPECT_THAT(BrowserTabActivator::activationScript("org.mozilla.firefox", tabWithID("x:w1:t1")),
        testing::StartsWith("tell application \"Google Chrome\"\n"));
}

class BrowserTabActivatorTest : public testing::Test {
protected:
    // Chrome gets two windows of two tabs each and Safari one window with one tab; the trailing 1
    // in each window is its current tab.
    BrowserTabActivatorTest()
    {
        SimulatedScriptHost::Browser chrome;
        chrome.windows = { { { { "One", "https://1.example/" }, { "Two", "https://2.example/" } }, 1 },
            { { { "Three", "https://3.example/" }, { "Four", "https://4.example/" } }, 1 } };
        host.setBrowser("Google Chrome", chrome);
        SimulatedScriptHost::Browser safari;
        safari.family = SimulatedScriptHost::Family::safari;
        safari.windows = { { { { "Docs", "https://docs.example/" } }, 1 } };
        host.setBrowser("Safari", safari);
    }

    test::ManualExecutor main;
    test::ManualExecutor background;
    test::ManualScheduler scheduler { main };
    SimulatedScriptHost host;
    CapturingLogSink log;
    // The activator posts its work to background, while the monitor is only used here for direct
    // fetch calls on the test thread.
    BrowserTabActivator activator { host, background, &log };
    BrowserTabMonitor monitor { host, main, main, scheduler, &log };
};

TEST_F(BrowserTabActivatorTest, ClickedTabComesToTheFrontOfItsBrowser)
{
    // Identities follow the window and tab order, so the fourth tab, Four, is window 2, tab 2.
    auto before = monitor.fetch({ "com.google.Chrome" }).at("com.google.Chrome");
    ASSERT_EQ(before.size(), 4u);
    const BrowserTab four = before[3];
    EXPECT_EQ(four.id, "com.google.Chrome:w2:t2");

    // activate only queues the script, so the host sees no frontmost browser until background is
    // drained.
    activator.activate(four.browserBundleID, four);
    EXPECT_THAT(host.frontmostBrowser(), testing::Eq(std::nullopt)); // not on the calling thread
    background.drain();

    EXPECT_EQ(host.frontmostBrowser(), "Google Chrome");
    // Raising Four's window makes it window 1, so in the flattened list Four moves to index 1 as
    // w1:t2.
    auto after = monitor.fetch({ "com.google.Chrome" }).at("com.google.Chrome");
    // Its window is now the front one (window 1) and the tab is its current tab.
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[1].id, "com.google.Chrome:w1:t2");
    EXPECT_EQ(after[1].title, "Four");
    EXPECT_TRUE(after[1].isActive);
    EXPECT_FALSE(after[0].isActive);
    EXPECT_THAT(log.messages("BrowserTabActivator"), IsEmpty());
}

TEST_F(BrowserTabActivatorTest, SafariTabActivates)
{
    auto tabs = monitor.fetch({ "com.apple.Safari" }).at("com.apple.Safari");
    ASSERT_EQ(tabs.size(), 1u);
    activator.activate("com.apple.Safari", tabs[0]);
    background.drain();
    EXPECT_EQ(host.frontmostBrowser(), "Safari");
    EXPECT_THAT(log.messages("BrowserTabActivator"), IsEmpty());
}

TEST_F(BrowserTabActivatorTest, VanishedTabLeavesTheBrowserMerelyActivated)
{
    // Window 5 does not exist and window 2 has no tab 9; the try block swallows both, so Chrome
    // comes to the front, nothing moves, and nothing is logged.
    activator.activate("com.google.Chrome", tabWithID("com.google.Chrome:w5:t1"));
    activator.activate("com.google.Chrome", tabWithID("com.google.Chrome:w2:t9"));
    background.drain();

    EXPECT_EQ(host.frontmostBrowser(), "Google Chrome");
    auto windows = host.browser("Google Chrome")->windows;
    EXPECT_EQ(windows[0].tabs[0].title, "One"); // no window moved
    EXPECT_EQ(windows[1].currentTab, 1);
    EXPECT_THAT(log.messages("BrowserTabActivator"), IsEmpty());
}

// The log line uses the error message when there is one and otherwise the full error description,
// at the Default level.
TEST_F(BrowserTabActivatorTest, DeniedEventLogsOneLine)
{
    host.setFailure("Safari", ScriptError { "Not authorized to send Apple events to Safari.", -1743, "{...}" });
    host.setFailure("Google Chrome", ScriptError { std::nullopt, -1743, "{NSAppleScriptErrorNumber = -1743;}" });

    activator.activate("com.apple.Safari", tabWithID("com.apple.Safari:w1:t1"));
    activator.activate("com.google.Chrome", tabWithID("com.google.Chrome:w1:t1"));
    background.drain();

    EXPECT_THAT(log.messages("BrowserTabActivator"),
        ElementsAre("activate tab failed for com.apple.Safari: Not authorized to send Apple events to Safari.",
            "activate tab failed for com.google.Chrome: {NSAppleScriptErrorNumber = -1743;}"));
    EXPECT_EQ(log.entries()[0].level, LogLevel::Default);
}

// With scripting unavailable, no script runs and nothing is logged or brought to the front.
TEST_F(BrowserTabActivatorTest, ScriptThatCannotBeMadeIsDroppedSilently)
{
    host.setAvailable(false);
    activator.activate("com.apple.Safari", tabWithID("com.apple.Safari:w1:t1"));
    background.drain();
    EXPECT_THAT(log.entries(), IsEmpty());
    EXPECT_EQ(host.frontmostBrowser(), std::nullopt);
}

} // namespace
