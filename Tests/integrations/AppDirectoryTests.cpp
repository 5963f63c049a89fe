/*
 * These tests cover AppDirectory, which builds application lists and looks up names and icons from
 * two sources: a FakeWorkspace of running apps and locations, and a SimulatedApplicationCatalog of
 * installed entries grouped by folder. Running apps are filtered, deduplicated by identifier and
 * sorted by name. Installed apps come from a folder scan where the first folder to list an
 * identifier decides it. name and icon fall back from the running app to the installed entry, and
 * name then falls back to a name made from the identifier. The scan itself runs on a background
 * executor at idle priority and delivers its result on the main executor.
 */
#include "Tonewarden/integrations/AppDirectory.h"

#include "Platform/ThreadPriority.h"
#include "Platform/simulated/SimulatedApplicationCatalog.h"
#include "Support/FakeWorkspace.h"
#include "Support/ManualExecutor.h"

#include "Support/IntegrationsPrinting.h"

#include <gmock/gmock.h>

#include <sched.h>

using namespace tw;
using testing::ElementsAre;
using Policy = RunningApplication::ActivationPolicy;
using test::FakeWorkspace;

namespace {

// Builds an entry with no icon (the fifth field, which the icon test sets afterwards) and visible
// unless hidden is given.
ApplicationEntry entry(std::string id, std::string path, std::optional<std::string> localized,
    std::optional<std::string> name, bool hidden = false)
{
    return ApplicationEntry { std::move(id), std::move(path), std::move(localized), std::move(name), std::nullopt, hidden };
}

struct NameCase {
    const char* id;
    const char* expected;
};

// Makes gtest print only the identifier when it shows a parameter, for example in failure output.
void PrintTo(const NameCase& c, std::ostream* out) { *out << c.id; }

class NameFromIdentifier : public testing::TestWithParam<NameCase> { };

// The name comes from the last dot-separated piece, with hyphens turned into spaces and each word
// capitalised with the rest lowered: FaceTime becomes Facetime, über-APP becomes Über App, app2go
// becomes App2Go (a letter after a digit starts a word), and o'neil becomes O'neil. A trailing dot
// or an empty identifier gives an empty name.
TEST_P(NameFromIdentifier, LastPieceCapitalized)
{
    EXPECT_EQ(AppDirectory::nameFromIdentifier(GetParam().id), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Identifiers, NameFromIdentifier, testing::Values(
    NameCase { "com.deezer.deezer-desktop", "Deezer Desktop" },
    NameCase { "com.apple.FaceTime", "Facetime" },
    NameCase { "spotify", "Spotify" },
    NameCase { "org.gnome.Nautilus", "Nautilus" },
    NameCase { "com.example.", "" },
    NameCase { "", "" },
    NameCase { "org.example.über-APP", "Über App" },
    NameCase { "org.example.app2go", "App2Go" },
    NameCase { "org.example.o'neil", "O'neil" }));

// The directory reads both fakes when it is called, not when it is built, so each test fills them
// after construction.
class AppDirectoryTest : public testing::Test {
protected:
    FakeWorkspace workspace;
    SimulatedApplicationCatalog catalog;
    AppDirectory directory { workspace, catalog };
};

// Dropped here: the process without an identifier, the app without a name, the Prohibited daemon,
// and the second zed, since the first one seen (with its path) wins; the Accessory app is kept.
// Sorting ignores case and keeps equal names in input order, so beta comes before Beta. A missing
// location becomes an empty path, and every entry is marked as running.
TEST_F(AppDirectoryTest, RunningAppsOncePerIdentitySortedByName)
{
    workspace.setRunning({
        FakeWorkspace::app("org.example.zed", "zed", 1, "/apps/zed.desktop"),
        FakeWorkspace::app(std::nullopt, "bare process", 2),
        FakeWorkspace::app("org.example.nameless", std::nullopt, 3),
        FakeWorkspace::app("org.example.daemon", "Daemon", 4, "", Policy::Prohibited),
        FakeWorkspace::app("app.tonewarden", "Tonewarden", 5, "", Policy::Accessory),
        FakeWorkspace::app("org.example.zed", "Zed second", 6, "/other/zed.desktop"),
        FakeWorkspace::app("org.example.beta", "beta", 7),
        FakeWorkspace::app("org.example.alpha", "Alpha", 8),
        FakeWorkspace::app("org.example.beta2", "Beta", 9),
    });

    EXPECT_THAT(directory.runningApps(), ElementsAre(
        InstalledApp { "org.example.alpha", "Alpha", "", true },
        InstalledApp { "org.example.beta", "beta", "", true }, // equal names keep their order
        InstalledApp { "org.example.beta2", "Beta", "", true },
        InstalledApp { "app.tonewarden", "Tonewarden", "", true },
        InstalledApp { "org.example.zed", "zed", "/apps/zed.desktop", true }));
}

// The home folder is added first, so its Player entry wins and its hidden Hidden entry removes
// that identifier even though the second folder shows it. The entry with an empty identifier is
// skipped, a localized name beats the plain one, an empty name stays empty and sorts first, and a
// missing name falls back to the full identifier. Viewer counts as running although its policy is
// Prohibited.
TEST_F(AppDirectoryTest, InstalledAppsFirstFolderWinsAndHiddenWinnersHide)
{
    catalog.addDirectory("/home/u/.local/share/applications", {
        entry("org.example.Player", "/home/u/.local/share/applications/org.example.Player.desktop", std::nullopt, "My Player"),
        entry("org.example.Hidden", "/home/u/.local/share/applications/org.example.Hidden.desktop", std::nullopt, "Hidden", true),
    });
    catalog.addDirectory("/usr/share/applications", {
        entry("org.example.Player", "/usr/share/applications/org.example.Player.desktop", std::nullopt, "Player"),
        entry("org.example.Hidden", "/usr/share/applications/org.example.Hidden.desktop", std::nullopt, "Shown"),
        entry("org.example.Viewer", "/usr/share/applications/org.example.Viewer.desktop", "Betrachter", "Viewer"),
        entry("org.example.Bare", "/usr/share/applications/sub/org.example.Bare.desktop", std::nullopt, std::nullopt),
        entry("org.example.Blank", "/usr/share/applications/org.example.Blank.desktop", std::nullopt, ""),
        entry("", "/usr/share/applications/noid.desktop", std::nullopt, "No identity"),
    });
    workspace.setRunning({ FakeWorkspace::app("org.example.Viewer", "Viewer", 1, "", Policy::Prohibited) });

    EXPECT_THAT(directory.scanInstalledApps(), ElementsAre(
        InstalledApp { "org.example.Blank", "", "/usr/share/applications/org.example.Blank.desktop", false },
        InstalledApp { "org.example.Viewer", "Betrachter", "/usr/share/applications/org.example.Viewer.desktop", true },
        InstalledApp { "org.example.Player", "My Player", "/home/u/.local/share/applications/org.example.Player.desktop", false },
        InstalledApp { "org.example.Bare", "org.example.Bare", "/usr/share/applications/sub/org.example.Bare.desktop", false }));
}

// Draining background runs the scan but only posts the result, so the callback sees nothing until
// main is drained too.
TEST_F(AppDirectoryTest, InstalledAppsArriveOnTheMainExecutor)
{
    catalog.addDirectory("/apps", { entry("a", "/apps/a.desktop", std::nullopt, "A") });
    test::ManualExecutor background;
    test::ManualExecutor main;
    std::vector<InstalledApp> result;
    directory.installedApps(background, main, [&](std::vector<InstalledApp> apps) { result = std::move(apps); });
    background.drain();
    EXPECT_TRUE(result.empty());
    main.drain();
    EXPECT_THAT(result, ElementsAre(InstalledApp { "a", "A", "/apps/a.desktop", false }));
}

// The ManualExecutor runs the scan on the test's own thread, so the priority seen inside entries
// is SCHED_IDLE with nice 19, while the checks afterwards show the thread got its earlier priority
// back.
TEST_F(AppDirectoryTest, TheScanRunsAtIdlePriorityAndLeavesTheCallersThreadAlone)
{
    // Looks at the priority of whatever thread reads the folders.
    struct WatchedCatalog final : ApplicationCatalog {
        std::vector<std::string> applicationDirectories() const override { return { "/apps" }; }
        std::vector<ApplicationEntry> entries(const std::string&) const override
        {
            seen = currentThreadPriority();
            return {};
        }
        std::optional<ApplicationEntry> entry(const std::string&) const override { return std::nullopt; }
        mutable std::optional<ThreadPriority> seen;
    } watched;
    const ThreadPriority before = currentThreadPriority();
    test::ManualExecutor background;
    test::ManualExecutor main;
    AppDirectory(workspace, watched).installedApps(background, main, [](std::vector<InstalledApp>) {});
    background.drain();
    ASSERT_TRUE(watched.seen);
    EXPECT_EQ(watched.seen->policy, SCHED_IDLE);
    EXPECT_EQ(watched.seen->nice, 19);
    EXPECT_EQ(currentThreadPriority().policy, before.policy) << "the executor's thread keeps its priority";
    EXPECT_EQ(currentThreadPriority().nice, before.nice);
}

TEST_F(AppDirectoryTest, NameFallsBackFromRunningToInstalledToIdentity)
{
    catalog.addDirectory("/apps", {
        entry("org.example.Viewer", "/apps/viewer.desktop", "Betrachter", "Viewer"),
        entry("org.example.Plain", "/apps/plain.desktop", std::nullopt, "Plain"),
        entry("org.example.Empty", "/apps/empty.desktop", std::nullopt, ""),
        entry("org.example.NoName", "/apps/noname.desktop", std::nullopt, std::nullopt),
    });
    // Gives each catalog identifier the location of its own desktop file, so name can reach the
    // matching installed entry.
    for (const char* id : { "org.example.Viewer", "org.example.Plain", "org.example.Empty", "org.example.NoName" })
        workspace.setLocation(id, std::string("/apps/") + (std::string(id) == "org.example.Viewer" ? "viewer"
                                                              : std::string(id) == "org.example.Plain" ? "plain"
                                                              : std::string(id) == "org.example.Empty" ? "empty"
                                                                                                       : "noname")
                + ".desktop");
    // This location has no catalog entry behind it, so the installed-entry step yields nothing for
    // it.
    workspace.setLocation("org.example.gone-app", "/apps/gone.desktop");
    // Plain runs twice; the first instance has no name and its later one's name is not used, so
    // Plain falls through to its installed entry.
    workspace.setRunning({
        FakeWorkspace::app("org.example.Live", "Live Name", 1),
        FakeWorkspace::app("org.example.Plain", std::nullopt, 2), // the first has no name
        FakeWorkspace::app("org.example.Plain", "Later Name", 3),
    });

    // The order is running name, then installed entry (localized first, an empty name counting as
    // a name), then the identifier: NoName has an entry without any name and gets Noname,
    // gone-app's location has no entry, and the last identifier has neither a location nor a
    // running app.
    EXPECT_EQ(directory.name("org.example.Live"), "Live Name");
    EXPECT_EQ(directory.name("org.example.Viewer"), "Betrachter");
    EXPECT_EQ(directory.name("org.example.Plain"), "Plain");
    EXPECT_EQ(directory.name("org.example.Empty"), ""); // an empty name is a name
    EXPECT_EQ(directory.name("org.example.NoName"), "Noname");
    EXPECT_EQ(directory.name("org.example.gone-app"), "Gone App"); // the entry does not read
    EXPECT_EQ(directory.name("com.deezer.deezer-desktop"), "Deezer Desktop");
}

// Live's icon comes from the running app. Drawn runs without an icon and so takes its installed
// entry's icon, Plain's entry has no icon and gets genericApplicationIcon, and an identifier with
// no running app and no location gives nullopt.
TEST_F(AppDirectoryTest, IconFallsBackFromRunningToInstalled)
{
    ApplicationEntry withIcon = entry("org.example.Drawn", "/apps/drawn.desktop", std::nullopt, "Drawn");
    withIcon.icon = IconRef { "org.example.Drawn", "" };
    catalog.addDirectory("/apps", { withIcon, entry("org.example.Plain", "/apps/plain.desktop", std::nullopt, "Plain") });
    workspace.setLocation("org.example.Drawn", "/apps/drawn.desktop");
    workspace.setLocation("org.example.Plain", "/apps/plain.desktop");
    auto live = FakeWorkspace::app("org.example.Live", "Live", 1);
    live.icon = IconRef { "", "/opt/live/icon.png" };
    auto drawnRunningWithoutIcon = FakeWorkspace::app("org.example.Drawn", "Drawn", 2);
    workspace.setRunning({ live, drawnRunningWithoutIcon });

    EXPECT_EQ(directory.icon("org.example.Live"), (IconRef { "", "/opt/live/icon.png" }));
    EXPECT_EQ(directory.icon("org.example.Drawn"), (IconRef { "org.example.Drawn", "" }));
    EXPECT_EQ(directory.icon("org.example.Plain"), AppDirectory::genericApplicationIcon);
    EXPECT_EQ(directory.icon("org.example.Unknown"), std::nullopt);
}

} // namespace
