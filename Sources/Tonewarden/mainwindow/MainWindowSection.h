#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// The main window's sections, in declaration order. Each has a raw value: the sidebar's title
// and the name other parts of the program post to ask for the section ("Settings").
enum class MainWindowSection { mixer, profiles, activity, duck, focus, settings };

// The raw values and groups of the sections. Any thread.
class MainWindowSections {
public:
    MainWindowSections() = delete;

    static std::string rawValue(MainWindowSection section);
    // The section whose raw value is exactly `raw` (case-sensitive, no trimming).
    static std::optional<MainWindowSection> fromRawValue(std::string_view raw);
    static const std::vector<MainWindowSection>& allCases();
    // The sidebar's upper group and its lower group.
    static const std::vector<MainWindowSection>& primarySections();
    static const std::vector<MainWindowSection>& footerSections();
    // The symbol of the section's sidebar row.
    static std::string symbol(MainWindowSection section);
};

} // namespace tw
