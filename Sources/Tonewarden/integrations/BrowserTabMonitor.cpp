/*
 * Polls running browsers for their tabs by script and parses the answers into BrowserTab lists
 * keyed by bundle ID. stream() wraps the poll in a Stream that runs the fetch on the fetch
 * executor at the given interval and hands results to the deliver callback, with the executors and
 * scheduler passed in. Each poll asks only the running browsers that have a script in the fixed
 * table; a browser whose script fails is left out of that poll's map. The script prints one
 * tab-separated line per tab, which parse() turns into tabs with an ID built from the window and
 * tab numbers.
 */
#include "Tonewarden/integrations/BrowserTabMonitor.h"

#include "Tonewarden/integrations/ScriptText.h"

namespace tw {

namespace {

    // The two browser families differ only in the name of the current tab and of the title.
    std::string listingScript(const std::string& appName, std::string_view currentTab,
        std::string_view titleProperty)
    {
        // The early return keeps the script from launching a browser that is not running; it then
        // answers an empty string, which parses to no tabs.
        std::string text = R"(if application "⟨name⟩" is not running then return ""
tell application "⟨name⟩"
    set output to ""
    set wIdx to 0
    repeat with w in windows
        set wIdx to wIdx + 1
        set tIdx to 0
        try
            set activeT to ⟨current⟩ of w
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
                set tTitle to ⟨title⟩ of t
            end try
            set tURL to ""
            try
                set tURL to URL of t
            end try
            set output to output & wIdx & "⇥" & tIdx & "⇥" & isActive & "⇥" & tTitle & "⇥" & tURL & linefeed
        end repeat
    end repeat
    return output
end tell)";
        text = ScriptText::replacingAll(text, "⟨current⟩", currentTab);
        text = ScriptText::replacingAll(text, "⟨title⟩", titleProperty);
        // The tab marker becomes a real tab character after the property names are in; the name
        // goes last so nothing in it is treated as a placeholder.
        text = ScriptText::replacingAll(text, "⇥", "\t");
        return ScriptText::replacingAll(text, "⟨name⟩", appName);
    }

    // Up to five pieces: the fifth keeps the rest of the line, further tabs included.
    std::vector<std::string_view> splitFields(std::string_view line)
    {
        std::vector<std::string_view> fields;
        size_t start = 0;
        // Four separators are consumed at most; a line with fewer tabs yields fewer than five
        // fields and is rejected by parse().
        while (fields.size() < 4) {
            size_t tab = line.find('\t', start);
            if (tab == std::string_view::npos)
                break;
            fields.push_back(line.substr(start, tab - start));
            start = tab + 1;
        }
        fields.push_back(line.substr(start));
        return fields;
    }

} // namespace

BrowserTabMonitor::BrowserTabMonitor(ScriptHost& host, Executor& fetchExecutor,
    Executor& mainExecutor, Scheduler& scheduler, LogSink* logSink)
    : host_(host), fetchExecutor_(fetchExecutor), mainExecutor_(mainExecutor)
    , scheduler_(scheduler), logger_("BrowserTabMonitor", logSink)
{
}

std::unique_ptr<BrowserTabMonitor::Stream> BrowserTabMonitor::stream(
    RunningBrowsers runningBrowsers, Duration interval, Deliver deliver) const
{
    // Said once here rather than as a failure every few seconds: without a host no browser
    // can ever answer.
    if (!host_.isAvailable())
        logger_.info("no browser scripting on this system; browser tabs are not listed");
    return std::make_unique<Stream>(fetchExecutor_, mainExecutor_, scheduler_, interval,
        [this, runningBrowsers = std::move(runningBrowsers)] {
            // Availability is checked on every poll, so a host that appears or disappears takes
            // effect at the next tick.
            if (!host_.isAvailable())
                return BrowserTabMap();
            return fetch(runningBrowsers());
        },
        std::move(deliver));
}

BrowserTabMap BrowserTabMonitor::fetch(const std::set<std::string>& runningBrowsers) const
{
    BrowserTabMap tabs;
    for (const auto& bundleID : runningBrowsers) {
        // Running browsers without a script are skipped rather than queried.
        if (!scripts().contains(bundleID))
            continue;
        if (auto list = queryTabs(bundleID))
            tabs.emplace(bundleID, std::move(*list));
    }
    return tabs;
}

std::optional<std::vector<BrowserTab>> BrowserTabMonitor::queryTabs(const std::string& bundleID) const
{
    auto script = scripts().find(bundleID);
    if (script == scripts().end())
        return std::nullopt;
    auto result = host_.run(script->second);
    // An absent result is taken to mean the script never ran, and is logged as not compiling.
    if (!result) {
        logger_.error("could not compile AppleScript for " + bundleID);
        return std::nullopt;
    }
    if (result->error) {
        const ScriptError& error = *result->error;
        // An error without a number is logged with 0.
        logger_.log("AppleScript [" + bundleID + "] err " + std::to_string(error.number.value_or(0))
            + " — " + error.message.value_or(error.description));
        return std::nullopt;
    }
    auto tabs = parse(result->stringValue, bundleID);
    logger_.info("queryTabs " + bundleID + " → " + std::to_string(tabs.size()) + " tab(s)");
    return tabs;
}

std::vector<BrowserTab> BrowserTabMonitor::parse(const std::optional<std::string>& answer,
    const std::string& browserBundleID)
{
    std::vector<BrowserTab> tabs;
    if (!answer)
        return tabs;
    for (std::string_view line : ScriptText::splitDroppingEmpty(*answer, '\n')) {
        auto fields = splitFields(line);
        // Lines are split on newlines with empty ones dropped, so the trailing linefeed adds no
        // entry.
        if (fields.size() != 5)
            continue;
        auto window = ScriptText::parseInteger(fields[0]);
        auto tab = ScriptText::parseInteger(fields[1]);
        // A line whose window or tab field is not an integer is skipped, since no ID could be
        // built for it.
        if (!window || !tab)
            continue;
        BrowserTab entry;
        // For example "2\t5\t1\t Inbox \tu" from Safari gives ID com.apple.Safari:w2:t5, title
        // "Inbox", URL "u", active.
        entry.id = browserBundleID + ":w" + std::to_string(*window) + ":t" + std::to_string(*tab);
        entry.browserBundleID = browserBundleID;
        entry.urlString = std::string(fields[4]);
        entry.title = ScriptText::trimmingWhitespace(fields[3]);
        if (entry.title.empty())
            entry.title = entry.urlString;
        // Only the exact text "1" marks the current tab.
        entry.isActive = fields[2] == "1";
        tabs.push_back(std::move(entry));
    }
    return tabs;
}

const std::map<std::string, std::string>& BrowserTabMonitor::scripts()
{
    // Built once on first use; its keys are the only browsers ever queried.
    static const std::map<std::string, std::string> table {
        { "com.google.Chrome", chromeScript("Google Chrome") },
        { "com.brave.Browser", chromeScript("Brave Browser") },
        { "company.thebrowser.Browser", chromeScript("Arc") },
        { "com.microsoft.edgemac", chromeScript("Microsoft Edge") },
        { "com.apple.Safari", safariScript() },
    };
    return table;
}

std::string BrowserTabMonitor::safariScript()
{
    return listingScript("Safari", "current tab", "name");
}

std::string BrowserTabMonitor::chromeScript(const std::string& appName)
{
    return listingScript(appName, "active tab", "title");
}

} // namespace tw
