#pragma once

#include "Platform/Executor.h"
#include "Platform/Logger.h"
#include "Platform/ScriptHost.h"
#include "Tonewarden/integrations/BrowserTab.h"

#include <cstdint>
#include <string>

namespace tw {

// Brings one listed browser tab to the front: activates the browser, makes the tab current in
// its window and raises that window, by a script run in the background. The window and tab
// numbers come from the tab's identity.
//
// Threads: activate() is called on the main thread and returns at once; the script runs on the
// background executor, so two quick clicks may finish in either order. The script host must
// outlive the work posted to the executor.
class BrowserTabActivator {
public:
    struct Position {
        std::int64_t window = 1;
        std::int64_t tab = 1;
        bool operator==(const Position&) const = default;
    };

    BrowserTabActivator(ScriptHost& host, Executor& background, LogSink* logSink = nullptr);

    void activate(const std::string& bundleID, const BrowserTab& tab) const;

    // The script activate() runs for this browser and tab.
    static std::string activationScript(const std::string& bundleID, const BrowserTab& tab);
    static std::string safariActivate(const BrowserTab& tab);
    static std::string chromiumActivate(const std::string& appName, const BrowserTab& tab);
    // The scripting name of a Chromium-family browser; "Google Chrome" for any unknown one.
    static std::string appName(const std::string& bundleID);
    // Window and tab numbers from a tab identity such as com.apple.Safari:w2:t5; 1 for each
    // number that is missing or not an integer.
    static Position position(const std::string& tabID);

private:
    ScriptHost& host_;
    Executor& background_;
    Logger logger_;
};

} // namespace tw
