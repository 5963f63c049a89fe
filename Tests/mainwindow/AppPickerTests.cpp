/*
 * Tests the sheet that lists running and installed applications for picking. It checks a static
 * filter and result-count text, then picker instances built over the canvas fixture's in-memory
 * desktop. Installed entries arrive only after the fixture runs the background scan and drains the
 * main queue, so each test chooses when that happens relative to opening, querying, dismissing or
 * destroying the picker. Every pick goes through the callback given at construction, which the
 * fixture records in picks. The set passed when opening marks applications as already added.
 */
#include "CanvasHarness.h"
#include "Support/qt/KeyboardWalk.h"

#include "Tonewarden/mainwindow/AppPicker.h"
#include "Tonewarden/mainwindow/AppPickerRow.h"

#include <QLineEdit>

#include <memory>

namespace tw::test {
namespace {

// Reduces a list of applications to their bundle IDs, in order, for comparing filter results.
std::vector<std::string> ids(const std::vector<InstalledApp>& apps)
{
    std::vector<std::string> out;
    for (const auto& app : apps)
        out.push_back(app.bundleID);
    return out;
}

TEST(AppPickerFilter, MatchesNameOrBundleIDIgnoringCaseAsTyped)
{
    const std::vector<InstalledApp> apps { { "com.spotify.client", "Spotify", "", true },
        { "org.mozilla.firefox", "Firefox", "", false }, { "org.gnome.Music", "Music", "", false } };
    // An empty query keeps all three entries.
    EXPECT_EQ(ids(AppPicker::filter(apps, "")).size(), 3u);
    // Matching is a case-insensitive substring test on name or bundle ID, so "SPOT" finds the
    // first entry.
    EXPECT_THAT(ids(AppPicker::filter(apps, "SPOT")), testing::ElementsAre("com.spotify.client"));
    EXPECT_THAT(ids(AppPicker::filter(apps, "org.")), testing::ElementsAre("org.mozilla.firefox", "org.gnome.Music"));
    // The query is not trimmed, and no name or ID contains " music" with its leading space.
    EXPECT_TRUE(AppPicker::filter(apps, " music").empty()); // the space counts
    // Only a count of exactly one takes the singular noun; zero and larger counts take the plural.
    EXPECT_EQ(AppPicker::resultCountText(0), "0 results");
    EXPECT_EQ(AppPicker::resultCountText(1), "1 result");
    EXPECT_EQ(AppPicker::resultCountText(2), "2 results");
}

struct AppPickerTest : CanvasTest {
    std::vector<InstalledApp> picks;
    std::unique_ptr<AppPicker> picker;

    // Makes the context only if the test has not already made it, then replaces any earlier
    // picker. The callback captures this fixture, so picks outlive each picker.
    AppPicker& open(std::set<std::string> existing = {})
    {
        if (!context)
            makeContext();
        picker = std::make_unique<AppPicker>(*context, std::move(existing),
            [this](const InstalledApp& app) { picks.push_back(app); });
        return *picker;
    }

    // Player is both running and installed, which is what places it under Running only; Editor and
    // Mail are installed only.
    void SetUp() override
    {
        launch("org.example.Player", "Player");
        install("org.example.Player", "Player");
        install("org.example.Editor", "Editor");
        install("org.example.Mail", "Mail");
    }
};

TEST_F(AppPickerTest, ListsRunningThenInstalledOnceTheScanHasFinished)
{
    open({ "org.example.Mail" });
    // Before the scan only the running application is listed, hence one result.
    EXPECT_TRUE(picker->isLoadingInstalled());
    EXPECT_EQ(picker->sectionTitles(), QStringList({ "Running" }));
    EXPECT_EQ(picker->resultCountText(), "1 result");

    picker->setQuery("zzz");
    // While the scan is still running, an empty result reads as scanning rather than as no match.
    EXPECT_EQ(picker->emptyStateText(), QString::fromUtf8("Scanning Applications\u2026"));

    finishScans();
    EXPECT_FALSE(picker->isLoadingInstalled());
    EXPECT_EQ(picker->emptyStateText(), "No apps match.");
    EXPECT_EQ(picker->resultCountText(), "0 results");

    picker->setQuery("");
    EXPECT_EQ(picker->sectionTitles(), QStringList({ "Running", "Installed" }));
    EXPECT_TRUE(picker->emptyStateText().isEmpty());
    // A running application that is also installed is listed under "Running" only.
    EXPECT_THAT(ids(picker->filteredInstalled()), testing::ElementsAre("org.example.Editor", "org.example.Mail"));
    // Three results: Player once under Running, plus Editor and Mail under Installed.
    EXPECT_EQ(picker->resultCountText(), "3 results");
    ASSERT_NE(picker->row("Installed", "org.example.Mail"), nullptr);
    EXPECT_EQ(picker->row("Installed", "org.example.Player"), nullptr);
}

TEST_F(AppPickerTest, AddedRowsAreMarkedAndIgnoreClicks)
{
    open({ "org.example.Player", "org.example.Mail" });
    finishScans();
    AppPickerRow* running = picker->row("Running", "org.example.Player");
    AppPickerRow* mail = picker->row("Installed", "org.example.Mail");
    AppPickerRow* editor = picker->row("Installed", "org.example.Editor");
    ASSERT_TRUE(running && mail && editor);
    EXPECT_EQ(running->badgeText(), "Added");
    // The existing set marks rows in either section, and an added row is disabled.
    EXPECT_EQ(mail->badgeText(), "Added");
    EXPECT_FALSE(mail->isEnabled());
    EXPECT_TRUE(editor->badgeText().isEmpty());

    // Picking an added application directly is refused as well: no callback, and the sheet stays
    // open.
    picker->pickRow(mail->app());
    EXPECT_TRUE(picks.empty());
    EXPECT_FALSE(picker->isDismissed());

    // A pick both reports the application and dismisses the sheet.
    editor->click();
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0].bundleID, "org.example.Editor");
    EXPECT_TRUE(picker->isDismissed());
}

// From the search field Tab reaches every row that can be picked, each named; Return picks.
TEST_F(AppPickerTest, RowsArePickedFromTheKeyboard)
{
    open({ "org.example.Mail" });
    finishScans();
    picker->show();
    // Tab focus needs the picker shown and active.
    QApplication::setActiveWindow(picker.get());
    AppPickerRow* editor = picker->row("Installed", "org.example.Editor");
    AppPickerRow* player = picker->row("Running", "org.example.Player");
    ASSERT_TRUE(editor && player);
    // Collects the widgets Tab reaches within the picker, starting from the running row.
    const std::vector<QWidget*> reached = tabWalk(player, picker.get());
    EXPECT_NE(std::find(reached.begin(), reached.end(), editor), reached.end()) << "Editor is not reached by Tab";
    // The rows, made once the applications were listed, come between the filter and the footer.
    auto* filter = picker->findChild<QLineEdit*>();
    auto* browse = picker->findChild<QWidget*>("browse");
    EXPECT_THAT(reachedAmong(tabWalk(filter, picker.get()), { filter, player, editor, browse }),
        testing::ElementsAre(filter, player, editor, browse));
    // The disabled Mail row is skipped by Tab.
    EXPECT_EQ(std::find(reached.begin(), reached.end(), picker->row("Installed", "org.example.Mail")), reached.end())
        << "an added application cannot be picked";
    EXPECT_THAT(misreadControls(reached, picker.get()), testing::IsEmpty());
    EXPECT_EQ(editor->accessibleName(), "Editor");
    // Return on a row picks it the same way a click does.
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0].bundleID, "org.example.Editor");
}

TEST_F(AppPickerTest, AScanArrivingAfterTheSheetClosedIsDropped)
{
    open();
    // Dismissing first means the later scan result is discarded: installed stays empty and the
    // picker keeps its loading state.
    picker->dismiss();
    finishScans();
    EXPECT_TRUE(picker->installed().empty());
    EXPECT_TRUE(picker->isLoadingInstalled());

    // A picker destroyed before its scan returns is not touched either.
    open();
    // Destroying the picker before its scan result arrives must leave finishScans with nothing to
    // touch; the test passes by not crashing.
    picker.reset();
    finishScans();
}

TEST_F(AppPickerTest, BrowsingHandsOverAnyEntryWithAnID)
{
    // The second entry has a name but an empty ID, so only the missing ID keeps it from being
    // picked.
    catalog.addDirectory("/opt/apps", { ApplicationEntry { "org.example.Tool", "/opt/apps/tool.desktop", std::nullopt,
                                            std::nullopt, std::nullopt, false },
                                          ApplicationEntry { "", "/opt/apps/broken.desktop", std::nullopt, std::string("Broken"),
                                              std::nullopt, false } });
    open({ "org.example.Tool" });
    picker->pickBrowsed("/opt/apps/broken.desktop"); // no ID: nothing, the sheet stays
    // A path with no catalog entry is ignored in the same way.
    picker->pickBrowsed("/opt/apps/missing.desktop");
    EXPECT_TRUE(picks.empty());
    EXPECT_FALSE(picker->isDismissed());

    // The tool is launched before this pick, yet the browsed pick still reports it as not running,
    // and its ID being in the existing set does not block a browsed pick.
    launch("org.example.Tool", "Tool");
    picker->pickBrowsed("/opt/apps/tool.desktop");
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0].bundleID, "org.example.Tool");
    EXPECT_EQ(picks[0].name, "tool"); // no name in the entry: the file name
    EXPECT_EQ(picks[0].bundlePath, "/opt/apps/tool.desktop");
    EXPECT_FALSE(picks[0].isRunning);
    EXPECT_TRUE(picker->isDismissed());

    // Once the sheet is dismissed, the picker drops further browsed picks.
    picker->pickBrowsed("/opt/apps/tool.desktop"); // after closing: dropped
    EXPECT_EQ(picks.size(), 1u);
}

} // namespace
} // namespace tw::test
