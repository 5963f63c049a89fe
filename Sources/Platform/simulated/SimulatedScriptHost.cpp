/*
 * Answers browser scripts by matching their text against the exact listing and activation shapes,
 * acting on an in-memory map of browsers keyed by scripting name. run takes the one mutex, turns
 * away an unavailable host or an unscriptable target, records the script, applies any injected
 * failure, and then hands over to list or activate, which both expect the mutex to be held.
 * Listing answers one tab-separated line per tab. Activation selects a tab and moves its window to
 * the front of the vector. Errors carry a message, a number and a dictionary-style description
 * built from the two.
 */
#include "Platform/simulated/SimulatedScriptHost.h"

#include <charconv>
#include <sstream>

namespace tw {

namespace {

    constexpr std::int64_t syntaxError = -2741;
    constexpr std::int64_t cannotGetObject = -1728;

    ScriptResult failure(std::int64_t number, std::string message)
    {
        // The third field repeats message and number in dictionary text, so number -1728 ends the
        // text with `NSAppleScriptErrorNumber = -1728;}`.
        ScriptError error { message, number, "{NSAppleScriptErrorMessage = \"" + message
                + "\"; NSAppleScriptErrorNumber = " + std::to_string(number) + ";}" };
        return ScriptResult { std::nullopt, std::move(error) };
    }

    std::vector<std::string> linesOf(const std::string& source)
    {
        std::vector<std::string> lines;
        std::istringstream stream(source);
        // getline splits on newlines and yields no trailing empty line, so "a\nb\n" gives two
        // lines, and an empty source gives none.
        for (std::string line; std::getline(stream, line);)
            lines.push_back(line);
        return lines;
    }

    // The quoted name in a line `<prefix>"<name>"<suffix>`, if the line has that shape.
    std::optional<std::string> quotedName(const std::string& line, std::string_view prefix,
        std::string_view suffix)
    {
        // The +2 leaves room for both quotes, so middle below always has at least two characters
        // and front() and back() are valid. An empty suffix means the quoted name must run to the
        // end of the line.
        if (line.size() < prefix.size() + suffix.size() + 2 || !line.starts_with(prefix)
            || !line.ends_with(suffix))
            return std::nullopt;
        std::string_view middle(line);
        middle = middle.substr(prefix.size(), middle.size() - prefix.size() - suffix.size());
        if (middle.front() != '"' || middle.back() != '"')
            return std::nullopt;
        // For `tell application "Safari"` with prefix `tell application ` and an empty suffix,
        // middle goes from `"Safari"` to `Safari`.
        middle = middle.substr(1, middle.size() - 2);
        // A name with a quote inside, as in `"a" & "b"`, is not a single quoted name, so the line
        // is refused.
        if (middle.find('"') != std::string_view::npos)
            return std::nullopt;
        return std::string(middle);
    }

    std::optional<int> number(std::string_view text)
    {
        int value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must parse, so "", "3x", " 3" and "+3" fail, while "-1" passes. A value
        // too big for int also fails, because from_chars reports out of range.
        if (error != std::errc() || end != text.data() + text.size())
            return std::nullopt;
        return value;
    }

    // "<prefix><W><middle><T>" for whole numbers W and T.
    std::optional<std::pair<int, int>> twoNumbers(std::string_view line, std::string_view prefix,
        std::string_view middle)
    {
        if (!line.starts_with(prefix))
            return std::nullopt;
        line.remove_prefix(prefix.size());
        // Splits at the first occurrence of middle. For `        tell window 2 to set current tab
        // to tab 3`, the parts are "2" and "3", giving (2, 3).
        auto split = line.find(middle);
        if (split == std::string_view::npos)
            return std::nullopt;
        auto first = number(line.substr(0, split));
        auto second = number(line.substr(split + middle.size()));
        if (!first || !second)
            return std::nullopt;
        return std::make_pair(*first, *second);
    }

    bool contains(const std::string& source, std::string_view text)
    {
        return source.find(text) != std::string::npos;
    }

    std::optional<SimulatedScriptHost::Family> listingFamily(const std::string& source)
    {
        // The output line must appear exactly, indentation and trailing newline included.
        // Otherwise no family is recognised, and list answers with a syntax error.
        if (!contains(source, "            set output to output & wIdx & \"\t\" & tIdx & \"\t\" & isActive & \"\t\" & tTitle & \"\t\" & tURL & linefeed\n"))
            return std::nullopt;
        // Each family is recognised by its own pair of lines. A script that mixes the two
        // vocabularies matches neither and gets no family.
        if (contains(source, "set activeT to current tab of w\n") && contains(source, "set tTitle to name of t\n"))
            return SimulatedScriptHost::Family::safari;
        if (contains(source, "set activeT to active tab of w\n") && contains(source, "set tTitle to title of t\n"))
            return SimulatedScriptHost::Family::chromium;
        return std::nullopt;
    }

} // namespace

void SimulatedScriptHost::addDemoBrowsers()
{
    // A Browser starts running, and the second member of each Window is its currentTab, so both
    // windows report tab 1 as current. An empty title lists as an empty field.
    Browser chrome;
    chrome.family = Family::chromium;
    chrome.windows = {
        Window { { { "Lo-fi beats to mix to", "https://www.youtube.com/watch?v=5qap5aO4i9A" },
                     { "Tonewarden — per-application volume", "https://tonewarden.app/" },
                     { "", "https://news.ycombinator.com/" } },
            1 },
        Window { { { "Weekly planning – Meet", "https://meet.google.com/abc-defg-hij" } }, 1 },
    };
    setBrowser("Google Chrome", std::move(chrome));
}

void SimulatedScriptHost::setBrowser(const std::string& appName, Browser browser)
{
    std::lock_guard lock(mutex_);
    // Replaces the whole entry, including its running flag and window order.
    browsers_[appName] = std::move(browser);
}

std::optional<SimulatedScriptHost::Browser> SimulatedScriptHost::browser(const std::string& appName) const
{
    std::lock_guard lock(mutex_);
    auto found = browsers_.find(appName);
    if (found == browsers_.end())
        return std::nullopt;
    // A copy, so callers can compare it after later scripts have changed the map.
    return found->second;
}

void SimulatedScriptHost::setFailure(const std::string& appName, std::optional<ScriptError> error)
{
    std::lock_guard lock(mutex_);
    if (error)
        failures_[appName] = std::move(*error);
    else
        failures_.erase(appName);
}

void SimulatedScriptHost::setUnscriptable(const std::string& appName, bool unscriptable)
{
    std::lock_guard lock(mutex_);
    // Setting false keeps an entry that run treats the same as a name never set.
    unscriptable_[appName] = unscriptable;
}

void SimulatedScriptHost::setAvailable(bool available)
{
    std::lock_guard lock(mutex_);
    available_ = available;
}

std::vector<std::string> SimulatedScriptHost::scriptsRun() const
{
    std::lock_guard lock(mutex_);
    return scriptsRun_;
}

std::optional<std::string> SimulatedScriptHost::frontmostBrowser() const
{
    std::lock_guard lock(mutex_);
    return frontmost_;
}

bool SimulatedScriptHost::isAvailable() const
{
    std::lock_guard lock(mutex_);
    return available_;
}

std::optional<ScriptResult> SimulatedScriptHost::run(const std::string& source)
{
    // The lock is held for the whole script, which list and activate depend on, since they use the
    // maps unlocked.
    std::lock_guard lock(mutex_);
    // An unavailable host gives no result at all, not an error, and the script goes unrecorded.
    if (!available_)
        return std::nullopt;
    auto lines = linesOf(source);
    if (lines.empty())
        return std::nullopt;
    // The first line chooses the target and the kind of script: the listing guard names the
    // browser, and otherwise a plain tell line must name it.
    auto listed = quotedName(lines[0], "if application ", " is not running then return \"\"");
    auto addressed = listed ? listed : quotedName(lines[0], "tell application ", "");
    // operator[] adds a false entry for a new name. An unscriptable target gives no result and is
    // not recorded.
    if (addressed && unscriptable_[*addressed])
        return std::nullopt;
    // Recorded before any error, so scripts that then fail still appear in scriptsRun.
    scriptsRun_.push_back(source);
    if (!addressed)
        return failure(syntaxError, "Expected “tell” but found end of script.");
    // An injected failure wins before the body is checked, so even a malformed listing or
    // activation returns it.
    if (auto failing = failures_.find(*addressed); failing != failures_.end())
        return ScriptResult { std::nullopt, failing->second };
    if (listed)
        return list(*listed, source);
    return activate(*addressed, lines);
}

ScriptResult SimulatedScriptHost::list(const std::string& appName, const std::string& source) const
{
    auto family = listingFamily(source);
    // The script must open with the guard and the tell line for the same application, so a guard
    // naming one browser and a tell naming another is a syntax error.
    if (!family || !source.starts_with(
            "if application \"" + appName + "\" is not running then return \"\"\ntell application \""
            + appName + "\"\n"))
        return failure(syntaxError, "Expected end of line but found identifier.");
    auto found = browsers_.find(appName);
    // An unknown or stopped browser answers an empty string without an error, as the guard's
    // `return ""` would.
    if (found == browsers_.end() || !found->second.running)
        return ScriptResult { std::string(), std::nullopt };
    const Browser& browser = found->second;
    // A script in the other family's vocabulary fails on the property it names.
    if (browser.family != *family)
        return failure(syntaxError, "Expected end of line but found property.");
    std::string output;
    // Windows and tabs are numbered from 1 in vector order, which is front to back.
    int windowNumber = 0;
    for (const auto& window : browser.windows) {
        ++windowNumber;
        int tabNumber = 0;
        for (const auto& tab : window.tabs) {
            ++tabNumber;
            // A window with no currentTab never matches, so all its tabs list 0. The current
            // second tab of the front window lists as "1\t2\t1\t<title>\t<url>\n".
            bool current = window.currentTab == tabNumber;
            output += std::to_string(windowNumber) + "\t" + std::to_string(tabNumber) + "\t"
                + (current ? "1" : "0") + "\t" + tab.title + "\t" + tab.url + "\n";
        }
    }
    return ScriptResult { output, std::nullopt };
}

ScriptResult SimulatedScriptHost::activate(const std::string& appName, const std::vector<std::string>& lines)
{
    // The shape must be exactly seven lines: tell, activate, try, select, raise, end try, end
    // tell. run has already checked the first.
    if (lines.size() != 7 || lines[1] != "    activate" || lines[2] != "    try"
        || lines[5] != "    end try" || lines[6] != "end tell")
        return failure(syntaxError, "Expected end of line but found identifier.");
    auto safari = twoNumbers(lines[3], "        tell window ", " to set current tab to tab ");
    auto chromium = twoNumbers(lines[3], "        tell window ", " to set active tab index to ");
    // The current-tab form is checked first, and the result also fixes which family the script is
    // written for.
    auto selection = safari ? safari : chromium;
    // The raise line must name the selected window: window 2 requires `        set index of window
    // 2 to 1`.
    if (!selection || lines[4] != "        set index of window " + std::to_string(selection->first) + " to 1")
        return failure(syntaxError, "Expected end of line but found identifier.");
    auto found = browsers_.find(appName);
    // Only a browser missing from the map fails here. One that is present but stopped is started
    // below.
    if (found == browsers_.end())
        return failure(cannotGetObject, "Can’t get application \"" + appName + "\".");
    Browser& browser = found->second;
    if (browser.family != (safari ? Family::safari : Family::chromium))
        return failure(syntaxError, "Expected end of line but found property.");

    // Set before the range checks, as the activate line runs ahead of the try block, so a missing
    // window or tab still leaves the browser running and frontmost.
    browser.running = true;
    frontmost_ = appName;
    // Inside the script's error trap: a window or tab that is gone ends the block quietly.
    auto [windowNumber, tabNumber] = *selection;
    if (windowNumber < 1 || size_t(windowNumber) > browser.windows.size())
        return ScriptResult {};
    Window& window = browser.windows[size_t(windowNumber - 1)];
    if (tabNumber < 1 || size_t(tabNumber) > window.tabs.size())
        return ScriptResult {};
    window.currentTab = tabNumber;
    // Moves the chosen window to the front: with windows [A, B, C], selecting window 3 leaves [C,
    // A, B], and A and B move back one number each.
    Window raised = std::move(window);
    browser.windows.erase(browser.windows.begin() + (windowNumber - 1));
    browser.windows.insert(browser.windows.begin(), std::move(raised));
    return ScriptResult {};
}

} // namespace tw
