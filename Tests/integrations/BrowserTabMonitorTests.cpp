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

std::string withTabs(std::string text)
{
    for (size_t at; (at = text.find("⇥")) != std::string::npos;)
        text.replace(at, std::string("⇥").size(), "\t");
    return text;
}

const std::string expectedSafari = withTabs(R"(if application "Safari" is not running then return ""
tell application "Safari"
    set output to ""
    set wIdx to 0
    repeat with w in windows
        set wIdx to wIdx + 1
        set tIdx to 0
        try
            set activeT to current tab of w
        on error
            set activeT to missing value
        end try
        repeat with t in tabs of w
            set tIdx to tIdx + 1
            set isActive to "0"
            try
                if t = activeT then set isActive to "1"
            end try
            set tTitle to ""
            try
                set tTitle to name of t
            end try
            set tURL to ""
            try
                set tURL to URL of t
            end try
            set output to output & wIdx & "⇥" & tIdx & "⇥" & isActive & "⇥" & tTitle & "⇥" & tURL & linefeed
        end repeat
    end repeat
    return output
end tell)");

std::string expectedChromium(const std::string& name)
{
    return withTabs(R"(if application ")" + name + R"(" is not running then return ""
tell application ")" + name + R"("
    set output to ""
    set wIdx to 0
    repeat with w in windows
        set wIdx to wIdx + 1
        set tIdx to 0
        try
            set activeT to active tab of w
        on error
            set activeT to missing value
        end try
        repeat with t in tabs of w
            set tIdx to tIdx + 1
            set isActive to "0"
            try
                if t = activeT then set isActive to "1"
            end try
            set tTitle to ""
            try
                set tTitle to title of t
            end try
            set tURL to ""
            try
                set tURL to URL of t
            end try
            set output to output & wIdx & "⇥" & tIdx & "⇥" & isActive & "⇥" & tTitle & "⇥" & tURL & linefeed
        end repeat
    end repeat
    return output
end tell)");
}

BrowserTab tab(std::string id, std::string title, std::string url, bool active)
{
    auto browser = id.substr(0, id.find(':'));
    return BrowserTab { std::move(id), browser, std::move(title), std::move(url), active };
}

TEST(BrowserTabScripts, TextsAreExact)
{
    EXPECT_EQ(BrowserTabMonitor::safariScript(), expectedSafari);
    EXPECT_EQ(BrowserTabMonitor::chromeScript("Google Chrome"), expectedChromium("Google Chrome"));
}

TEST(BrowserTabScripts, TableNamesEachBrowser)
{
    std::map<std::string, std::string> expected {
        { "com.google.Chrome", expectedChromium("Google Chrome") },
        { "com.brave.Browser", expectedChromium("Brave Browser") },
        { "company.thebrowser.Browser", expectedChromium("Arc") },
        { "com.microsoft.edgemac", expectedChromium("Microsoft Edge") },
        { "com.apple.Safari", expectedSafari },
    };
    EXPECT_EQ(BrowserTabMonitor::scripts(), expected);
}

struct ParseCase {
    const char* name;
    std::optional<std::string> answer;
    std::vector<BrowserTab> expected;
};

void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

class BrowserTabParse : public testing::TestWithParam<ParseCase> { };

TEST_P(BrowserTabParse, ReadsTabLines)
{
    EXPECT_EQ(BrowserTabMonitor::parse(GetParam().answer, "com.apple.Safari"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Lines, BrowserTabParse, testing::Values(
    ParseCase { "NoText", std::nullopt, {} },
    ParseCase { "EmptyText", "", {} },
    ParseCase { "FieldsInOrder", "1\t1\t0\tNews\thttps://n.example/\n1\t2\t1\tMail\thttps://m.example/\n2\t1\t1\tDocs\thttps://d.example/\n",
        { tab("com.apple.Safari:w1:t1", "News", "https://n.example/", false),
            tab("com.apple.Safari:w1:t2", "Mail", "https://m.example/", true),
            tab("com.apple.Safari:w2:t1", "Docs", "https://d.example/", true) } },
    ParseCase { "EmptyLinesDropped", "\n\n1\t1\t1\tA\tu\n\n", { tab("com.apple.Safari:w1:t1", "A", "u", true) } },
    ParseCase { "LastLineWithoutLinefeed", "3\t4\t0\tA\tu", { tab("com.apple.Safari:w3:t4", "A", "u", false) } },
    ParseCase { "FourFieldsSkipped", "1\t1\t0\tOnly four\n1\t2\t0\tB\tu\n", { tab("com.apple.Safari:w1:t2", "B", "u", false) } },
    ParseCase { "NonNumericWindowSkipped", "x\t1\t0\tA\tu\n1\t2\t0\tB\tv\n", { tab("com.apple.Safari:w1:t2", "B", "v", false) } },
    ParseCase { "EmptyNumberSkipped", "\t1\t0\tA\tu\n1\t\t0\tB\tv\n", {} },
    ParseCase { "NumberWithSpaceSkipped", " 1\t1\t0\tA\tu\n", {} },
    ParseCase { "LeadingZeros", "01\t007\t0\tA\tu\n", { tab("com.apple.Safari:w1:t7", "A", "u", false) } },
    ParseCase { "PlusSign", "+2\t1\t0\tA\tu\n", { tab("com.apple.Safari:w2:t1", "A", "u", false) } },
    ParseCase { "TwoSignsSkipped", "+-2\t1\t0\tA\tu\n", {} },
    ParseCase { "HugeNumberSkipped", "99999999999999999999\t1\t0\tA\tu\n", {} },
    ParseCase { "BlankTitleIsURL", "1\t1\t0\t   \thttps://x.example/\n", { tab("com.apple.Safari:w1:t1", "https://x.example/", "https://x.example/", false) } },
    ParseCase { "NeitherTitleNorURL", "1\t1\t0\t\t\n", { tab("com.apple.Safari:w1:t1", "", "", false) } },
    ParseCase { "TitleTrimmed", "1\t1\t0\t \u00a0 Inbox (3)\u3000\r\t u \n", { tab("com.apple.Safari:w1:t1", "Inbox (3)", " u ", false) } },
    ParseCase { "TabInTitleShiftsIntoURL", "1\t1\t0\tA\tB\thttps://x/\n", { tab("com.apple.Safari:w1:t1", "A", "B\thttps://x/", false) } },
    ParseCase { "LineBreakInTitleLosesTab", "1\t1\t0\tFirst\nSecond\thttps://x/\n1\t2\t0\tC\tu\n", { tab("com.apple.Safari:w1:t2", "C", "u", false) } },
    ParseCase { "OnlyOneMarksActive", "1\t1\ttrue\tA\tu\n1\t2\t \tB\tu\n1\t3\t1 \tC\tu\n1\t4\t1\tD\tu\n",
        { tab("com.apple.Safari:w1:t1", "A", "u", false), tab("com.apple.Safari:w1:t2", "B", "u", false),
            tab("com.apple.Safari:w1:t3", "C", "u", false), tab("com.apple.Safari:w1:t4", "D", "u", true) } }),
    [](const auto& info) { return std::string(info.param.name); });

// A world of browsers in the simulated scripting host.
class BrowserTabMonitorTest : public testing::Test {
protected:
    BrowserTabMonitorTest()
    {
        SimulatedScriptHost::Browser chrome;
        chrome.windows = { { { { "Lo-fi", "https://music.example/" }, { "", "https://blank.example/" } }, 2 },
            { { { "Call", "https://meet.example/" } }, 1 } };
        host.setBrowser("Google Chrome", chrome);
        SimulatedScriptHost::Browser safari;
        safari.family = SimulatedScriptHost::Family::safari;
        safari.windows = { { { { "Docs", "https://docs.example/" } }, std::nullopt } };
        host.setBrowser("Safari", safari);
        SimulatedScriptHost::Browser edge; // running, no windows
        host.setBrowser("Microsoft Edge", edge);
        SimulatedScriptHost::Browser arc;
        arc.running = false;
        host.setBrowser("Arc", arc);
        host.setBrowser("Brave Browser", SimulatedScriptHost::Browser {});
        host.setFailure("Brave Browser", ScriptError { "Not authorized to send Apple events to Brave Browser.", -1743, "{...}" });
    }

    test::ManualExecutor main;
    test::ManualScheduler scheduler { main };
    SimulatedScriptHost host;
    CapturingLogSink log;
    BrowserTabMonitor monitor { host, main, main, scheduler, &log };
};

TEST_F(BrowserTabMonitorTest, MapHoldsAnsweringBrowsersOnly)
{
    auto tabs = monitor.fetch({ "com.google.Chrome", "com.apple.Safari", "com.microsoft.edgemac",
        "company.thebrowser.Browser", "com.brave.Browser", "org.mozilla.firefox" });

    BrowserTabMap expected {
        { "com.google.Chrome", { tab("com.google.Chrome:w1:t1", "Lo-fi", "https://music.example/", false),
                                   tab("com.google.Chrome:w1:t2", "https://blank.example/", "https://blank.example/", true),
                                   tab("com.google.Chrome:w2:t1", "Call", "https://meet.example/", true) } },
        { "com.apple.Safari", { tab("com.apple.Safari:w1:t1", "Docs", "https://docs.example/", false) } },
        { "com.microsoft.edgemac", {} },
        { "company.thebrowser.Browser", {} },
    };
    EXPECT_EQ(tabs, expected);
    // A browser without a script is never sent one.
    for (const auto& script : host.scriptsRun())
        EXPECT_EQ(script.find("Firefox"), std::string::npos);
    EXPECT_THAT(log.messages("BrowserTabMonitor"), testing::IsSupersetOf({
        "queryTabs com.google.Chrome → 3 tab(s)",
        "queryTabs com.microsoft.edgemac → 0 tab(s)",
        "AppleScript [com.brave.Browser] err -1743 — Not authorized to send Apple events to Brave Browser.",
    }));
}

TEST_F(BrowserTabMonitorTest, FailuresAreLoggedWithTheirFallbacks)
{
    host.setFailure("Google Chrome", ScriptError { std::nullopt, std::nullopt, "{NSAppleScriptErrorBriefMessage = x;}" });
    host.setUnscriptable("Safari", true);

    EXPECT_THAT(monitor.fetch({ "com.google.Chrome", "com.apple.Safari" }), IsEmpty());

    auto errors = log.entries();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_THAT(log.messages(), ElementsAre("could not compile AppleScript for com.apple.Safari",
                                    "AppleScript [com.google.Chrome] err 0 — {NSAppleScriptErrorBriefMessage = x;}"));
    EXPECT_EQ(errors[0].level, LogLevel::Error);
    EXPECT_EQ(errors[1].level, LogLevel::Default);
    EXPECT_EQ(errors[0].subsystem, "app.tonewarden.host");
}

TEST_F(BrowserTabMonitorTest, StreamDeliversAtOnceThenEveryInterval)
{
    std::set<std::string> running;
    std::vector<BrowserTabMap> maps;
    auto stream = monitor.stream([&] { return running; }, std::chrono::seconds(3),
        [&](BrowserTabMap map) { maps.push_back(std::move(map)); });

    scheduler.runDue();
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_THAT(maps[0], IsEmpty()); // no running browser: an empty map all the same

    running = { "com.apple.Safari" };
    scheduler.advance(std::chrono::milliseconds(2999));
    EXPECT_EQ(maps.size(), 1u);
    scheduler.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[1].size(), 1u);

    stream.reset();
    scheduler.advance(std::chrono::seconds(30));
    EXPECT_EQ(maps.size(), 2u);
}

TEST_F(BrowserTabMonitorTest, WithoutAHostNothingIsAskedAndOneLineSaysSo)
{
    host.setAvailable(false);
    int asked = 0;
    std::vector<BrowserTabMap> maps;
    auto stream = monitor.stream([&] { ++asked; return std::set<std::string> { "com.google.Chrome" }; },
        std::chrono::seconds(3), [&](BrowserTabMap map) { maps.push_back(std::move(map)); });
    scheduler.advance(std::chrono::seconds(10));

    ASSERT_EQ(maps.size(), 4u);
    for (const auto& map : maps)
        EXPECT_THAT(map, IsEmpty());
    EXPECT_EQ(asked, 0);
    EXPECT_THAT(host.scriptsRun(), IsEmpty());
    EXPECT_THAT(log.messages(), ElementsAre("no browser scripting on this system; browser tabs are not listed"));
    EXPECT_EQ(log.entries()[0].level, LogLevel::Info);
}

} // namespace
