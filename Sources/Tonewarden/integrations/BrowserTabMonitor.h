#pragma once

#include "Platform/Executor.h"
#include "Platform/Logger.h"
#include "Platform/Poller.h"
#include "Platform/Scheduler.h"
#include "Platform/ScriptHost.h"
#include "Tonewarden/integrations/BrowserTab.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tw {

// Lists the open tabs of the supported browsers that run, by sending each one a script that
// walks its windows and tabs and answers one line per tab: window number, tab number, "1" for
// the window's current tab or "0", title and URL, separated by tab characters.
//
// Threads: stream() is called on the main thread, which receives the maps. The running-browsers
// function and the scripts run on the fetch executor, one browser after the other. fetch() and
// queryTabs() may be called on any thread. The monitor must outlive its streams.
class BrowserTabMonitor {
public:
    using RunningBrowsers = std::function<std::set<std::string>()>;
    using Deliver = std::function<void(BrowserTabMap)>;
    using Stream = Poller<BrowserTabMap>;

    BrowserTabMonitor(ScriptHost& host, Executor& fetchExecutor, Executor& mainExecutor,
        Scheduler& scheduler, LogSink* logSink = nullptr);

    // Polls the browsers that `runningBrowsers` names (those with a script) and delivers a map
    // from browser bundle ID to its tabs, the first at once, then `interval` after each
    // delivery. A browser whose script fails is left out; one without windows has no tabs.
    // Destroying the stream stops it.
    std::unique_ptr<Stream> stream(RunningBrowsers runningBrowsers, Duration interval,
        Deliver deliver) const;

    // One poll over the given browsers.
    BrowserTabMap fetch(const std::set<std::string>& runningBrowsers) const;
    // The tabs of one browser; absent when it has no script or its script fails.
    std::optional<std::vector<BrowserTab>> queryTabs(const std::string& bundleID) const;

    // The tabs in a script's answer; lines that do not have the five fields are skipped.
    static std::vector<BrowserTab> parse(const std::optional<std::string>& answer,
        const std::string& browserBundleID);
    // The listing script of each supported browser, by bundle ID.
    static const std::map<std::string, std::string>& scripts();
    static std::string safariScript();
    static std::string chromeScript(const std::string& appName);

private:
    ScriptHost& host_;
    Executor& fetchExecutor_;
    Executor& mainExecutor_;
    Scheduler& scheduler_;
    Logger logger_;
};

} // namespace tw
