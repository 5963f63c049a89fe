#pragma once

#include "Platform/Hash.h"

#include <map>
#include <string>
#include <vector>

namespace tw {

// One tab of one browser window as seen in one poll. Identified by `id`: the browser's bundle
// ID, ":w", the window number, ":t", the tab number (com.apple.Safari:w2:t5), both counting
// from 1 in the browser's own window and tab order.
struct BrowserTab {
    std::string id;
    std::string browserBundleID;
    std::string title; // trimmed; the URL when the title is blank
    std::string urlString; // as the browser reports it; may be empty
    bool isActive = false; // the current tab of its window

    bool operator==(const BrowserTab&) const = default;
};

// The tabs of each queried browser, by browser bundle ID.
using BrowserTabMap = std::map<std::string, std::vector<BrowserTab>>;

} // namespace tw

template <>
struct std::hash<tw::BrowserTab> {
    size_t operator()(const tw::BrowserTab& tab) const noexcept
    {
        return tw::hashValues(tab.id, tab.browserBundleID, tab.title, tab.urlString, tab.isActive);
    }
};
