/*
 * Builds and runs the script that brings a listed browser tab to the front. activate() builds the
 * text on the caller's thread and posts it to the background executor, where the script host runs
 * it and any script error is logged. The text comes from one template filled with the application
 * name, a browser-specific tab selection and the window and tab numbers parsed from the tab's ID.
 */
#include "Tonewarden/integrations/BrowserTabActivator.h"

#include "Tonewarden/integrations/ScriptText.h"

#include <unicode/utf8.h>

namespace tw {

namespace {

    // The number after a piece's one-character prefix ("w2" → 2), else 1.
    std::int64_t numberAfterPrefix(std::string_view piece)
    {
        std::int32_t afterFirst = 0;
        // U8_FWD_1 skips one whole UTF-8 character, not one byte, so a multi-byte prefix is
        // stepped over entirely.
        U8_FWD_1(reinterpret_cast<const std::uint8_t*>(piece.data()), afterFirst, std::int32_t(piece.size()));
        return ScriptText::parseInteger(piece.substr(size_t(afterFirst))).value_or(1);
    }

    std::string activationText(std::string_view appName, std::string_view selectTab,
        BrowserTabActivator::Position at)
    {
        // The selection and raise sit inside try, so a window or tab that has gone away since the
        // last poll leaves the browser merely activated.
        std::string text = R"(tell application "⟨name⟩"
    activate
    try
        tell window ⟨w⟩ to ⟨select⟩
        set index of window ⟨w⟩ to 1
    end try
end tell)";
        // The selection text carries its own ⟨t⟩ placeholder, so it must be inserted before ⟨t⟩ is
        // replaced; the name goes last so nothing in it is treated as a placeholder.
        text = ScriptText::replacingAll(text, "⟨select⟩", selectTab);
        text = ScriptText::replacingAll(text, "⟨w⟩", std::to_string(at.window));
        text = ScriptText::replacingAll(text, "⟨t⟩", std::to_string(at.tab));
        return ScriptText::replacingAll(text, "⟨name⟩", appName);
    }

} // namespace

BrowserTabActivator::BrowserTabActivator(ScriptHost& host, Executor& background, LogSink* logSink)
    : host_(host), background_(background), logger_("BrowserTabActivator", logSink)
{
}

void BrowserTabActivator::activate(const std::string& bundleID, const BrowserTab& tab) const
{
    std::string text = activationScript(bundleID, tab);
    // The host is captured by reference and the logger and strings by copy, so the task needs only
    // the host to outlive it.
    background_.post([&host = host_, logger = logger_, bundleID, text = std::move(text)] {
        auto result = host.run(text);
        // An absent result (nothing run) or a run without error is not logged.
        if (!result || !result->error)
            return;
        logger.log("activate tab failed for " + bundleID + ": "
            + result->error->message.value_or(result->error->description));
    });
}

std::string BrowserTabActivator::activationScript(const std::string& bundleID, const BrowserTab& tab)
{
    // Safari is the only browser with its own script; every other ID takes the Chromium-family
    // path.
    if (bundleID == "com.apple.Safari")
        return safariActivate(tab);
    return chromiumActivate(appName(bundleID), tab);
}

std::string BrowserTabActivator::safariActivate(const BrowserTab& tab)
{
    return activationText("Safari", "set current tab to tab ⟨t⟩", position(tab.id));
}

std::string BrowserTabActivator::chromiumActivate(const std::string& appName, const BrowserTab& tab)
{
    return activationText(appName, "set active tab index to ⟨t⟩", position(tab.id));
}

std::string BrowserTabActivator::appName(const std::string& bundleID)
{
    if (bundleID == "com.brave.Browser")
        return "Brave Browser";
    if (bundleID == "company.thebrowser.Browser")
        return "Arc";
    if (bundleID == "com.microsoft.edgemac")
        return "Microsoft Edge";
    return "Google Chrome";
}

BrowserTabActivator::Position BrowserTabActivator::position(const std::string& tabID)
{
    // Empty pieces are dropped, so "com.apple.Safari:w2:t5" splits into three pieces: window 2
    // from the second, tab 5 from the last.
    auto pieces = ScriptText::splitDroppingEmpty(tabID, ':');
    Position at;
    if (pieces.size() >= 2)
        at.window = numberAfterPrefix(pieces[1]);
    if (!pieces.empty())
        at.tab = numberAfterPrefix(pieces.back());
    return at;
}

} // namespace tw
