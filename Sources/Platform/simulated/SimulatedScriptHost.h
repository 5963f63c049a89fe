#pragma once

#include "Platform/ScriptHost.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tw {

// Simulated browsers that answer the tab-listing and tab-activation scripts the way the real
// ones do: listing walks the windows and tabs and answers one line per tab; activation brings
// the browser forward, selects the tab and raises its window to the front (which renumbers the
// windows). Scripts written for the other browser family, and any other script, fail as they
// would on a real browser. Faults can be injected per browser.
//
// Threads: thread-safe.
class SimulatedScriptHost final : public ScriptHost {
public:
    // Which scripting vocabulary a browser understands: Safari's ("current tab", "name") or the
    // Chromium family's ("active tab", "title", "active tab index").
    enum class Family { safari, chromium };

    struct Tab {
        std::string title;
        std::string url;
        bool operator==(const Tab&) const = default;
    };
    struct Window {
        std::vector<Tab> tabs;
        std::optional<int> currentTab; // 1-based; none when the window reports no current tab
        bool operator==(const Window&) const = default;
    };
    struct Browser {
        Family family = Family::chromium;
        bool running = true;
        std::vector<Window> windows; // front to back
        bool operator==(const Browser&) const = default;
    };

    // A small world for the demo: Google Chrome with two windows.
    void addDemoBrowsers();

    // Browsers are known by their scripting name ("Safari", "Google Chrome").
    void setBrowser(const std::string& appName, Browser browser);
    std::optional<Browser> browser(const std::string& appName) const;
    // Every script addressed to the browser fails with this error (none: they run again).
    void setFailure(const std::string& appName, std::optional<ScriptError> error);
    // Scripts addressed to the browser cannot be made at all.
    void setUnscriptable(const std::string& appName, bool unscriptable);
    void setAvailable(bool available);

    // Every script run so far, in order, and the browser last brought forward.
    std::vector<std::string> scriptsRun() const;
    std::optional<std::string> frontmostBrowser() const;

    bool isAvailable() const override;
    std::optional<ScriptResult> run(const std::string& source) override;

private:
    ScriptResult list(const std::string& appName, const std::string& source) const; // mutex_ held
    ScriptResult activate(const std::string& appName, const std::vector<std::string>& lines); // mutex_ held

    mutable std::mutex mutex_;
    bool available_ = true;
    std::map<std::string, Browser> browsers_;
    std::map<std::string, ScriptError> failures_;
    std::map<std::string, bool> unscriptable_;
    std::vector<std::string> scriptsRun_;
    std::optional<std::string> frontmost_;
};

} // namespace tw
