/*
 * Maps each section to its raw value and sidebar symbol through one table. rawValue and symbol
 * look a section up, fromRawValue looks a string up, and allCases lists the sections in table
 * order. The primary and footer groups are fixed lists.
 */
#include "Tonewarden/mainwindow/MainWindowSection.h"

namespace tw {

namespace {

struct SectionInfo {
    MainWindowSection section;
    const char* raw;
    const char* symbol;
};

// The table's order is allCases' order; lookups return the first match.
constexpr SectionInfo sectionTable[] = {
    { MainWindowSection::mixer, "Mixer", "slider.horizontal.3" },
    { MainWindowSection::profiles, "Profiles", "rectangle.stack" },
    { MainWindowSection::activity, "Activity", "waveform.path" },
    { MainWindowSection::duck, "Auto-Duck", "waveform.badge.minus" },
    { MainWindowSection::focus, "Focus", "timer" },
    { MainWindowSection::settings, "Settings", "gearshape" },
};

const SectionInfo& info(MainWindowSection section)
{
    for (const SectionInfo& entry : sectionTable)
        if (entry.section == section)
            return entry;
    // A section not in the table falls back to the first entry.
    return sectionTable[0];
}

} // namespace

std::string MainWindowSections::rawValue(MainWindowSection section)
{
    return info(section).raw;
}

std::optional<MainWindowSection> MainWindowSections::fromRawValue(std::string_view raw)
{
    // Linear, exact comparison: "settings" gives nullopt because it differs in case from
    // "Settings".
    for (const SectionInfo& entry : sectionTable)
        if (raw == entry.raw)
            return entry.section;
    return std::nullopt;
}

const std::vector<MainWindowSection>& MainWindowSections::allCases()
{
    // Filled once on the first call; C++ runs this static initialisation once, even when several
    // threads call.
    static const std::vector<MainWindowSection> all = [] {
        std::vector<MainWindowSection> sections;
        for (const SectionInfo& entry : sectionTable)
            sections.push_back(entry.section);
        return sections;
    }();
    return all;
}

const std::vector<MainWindowSection>& MainWindowSections::primarySections()
{
    static const std::vector<MainWindowSection> primary { MainWindowSection::mixer, MainWindowSection::profiles,
        MainWindowSection::activity, MainWindowSection::duck, MainWindowSection::focus };
    return primary;
}

const std::vector<MainWindowSection>& MainWindowSections::footerSections()
{
    static const std::vector<MainWindowSection> footer { MainWindowSection::settings };
    return footer;
}

std::string MainWindowSections::symbol(MainWindowSection section)
{
    return info(section).symbol;
}

} // namespace tw
