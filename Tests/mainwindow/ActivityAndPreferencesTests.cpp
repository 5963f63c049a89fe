/*
 * Tests the activity and preferences sections of the main window in two ways. Static helpers (tile
 * contents, version string, mail link) are called directly. Canvases are built on the fixture's
 * context, with its simulated workspace, URL opener, shell flags, defaults, login items and
 * permission monitor. Each canvas test drives those fakes, lets queued work settle, then reads the
 * widgets' texts, switches and states back. The login test routes shared logging into a local
 * capture sink and detaches it again before the sink goes out of scope.
 */
#include "MainWindowFixture.h"

#include "Platform/simulated/CapturingLogSink.h"
#include "Tonewarden/mainwindow/ActivityCanvas.h"
#include "Tonewarden/mainwindow/AppCardLarge.h"
#include "Tonewarden/mainwindow/LaunchAtLoginRow.h"
#include "Tonewarden/mainwindow/PermissionRow.h"
#include "Tonewarden/mainwindow/PreferencesCanvas.h"
#include "Tonewarden/mainwindow/SwitchToggle.h"
#include "Tonewarden/design/DesignSystem.h"

#include <QAbstractButton>
#include <QTest>

namespace tw::test {
namespace {

// --- Activity

TEST(ActivityCanvasTest, TileValuesAndProgress)
{
    // Each case gives the four counts passed to tiles() and the ring fraction expected per tile.
    // Tile 0 is live over listed apps and is uncapped (4 of 2 gives 2, no apps gives 0). Tile 1 is
    // apps over 8, capped at 1 (20 gives 1). Tile 2 is profiles over 5, capped. Tile 3 is triggers
    // over 8, uncapped (12 gives 1.5).
    struct Case {
        std::size_t live, apps, profiles, triggers;
        std::array<double, 4> progress;
    };
    const Case cases[] {
        { 0, 0, 0, 0, { 0, 0, 0, 0 } },
        { 0, 3, 1, 8, { 0, 0.375, 0.2, 1 } },
        { 3, 3, 5, 4, { 1, 0.375, 1, 0.5 } },
        { 2, 8, 7, 12, { 0.25, 1, 1, 1.5 } }, // triggers beyond the defaults are not clamped
        { 2, 0, 0, 0, { 0, 0, 0, 0 } }, // live sources without listed apps: no ring
        { 4, 2, 0, 0, { 2, 0.25, 0, 0 } }, // live over listed is not clamped either
        { 1, 20, 0, 0, { 0.05, 1, 0, 0 } },
    };
    for (const Case& c : cases) {
        std::vector<RingStatTile::Content> tiles = ActivityCanvas::tiles(c.live, c.apps, c.profiles, c.triggers);
        // tiles() returns exactly four tiles in the order live, apps, profiles, triggers, each
        // value being the plain decimal count.
        ASSERT_EQ(tiles.size(), 4u);
        EXPECT_EQ(tiles[0].value, QString::number(c.live));
        EXPECT_EQ(tiles[1].value, QString::number(c.apps));
        EXPECT_EQ(tiles[2].value, QString::number(c.profiles));
        EXPECT_EQ(tiles[3].value, QString::number(c.triggers));
        // EXPECT_DOUBLE_EQ allows only a few units in the last place, so 3 apps must come out as
        // 0.375 from 3/8 and 1 live of 20 as 0.05.
        for (int i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(tiles[i].progress, c.progress[i]) << "tile " << i << " of " << c.live << "/" << c.apps;
    }
    // Labels, ring colours and icon names do not depend on the counts, so one all-zero build is
    // enough to check them.
    std::vector<RingStatTile::Content> tiles = ActivityCanvas::tiles(0, 0, 0, 0);
    const std::vector<std::tuple<QString, QColor, QString>> looks {
        { "Live now", Color::brandCoral(), "dot.radiowaves.right" },
        { "Apps connected", Color::brandSage(), "rectangle.connected.to.line.below" },
        { "Profiles", Color::brandMint(), "rectangle.stack" },
        { "Auto-Duck triggers", Color::brandAmber(), "waveform.badge.minus" },
    };
    for (std::size_t i = 0; i < looks.size(); ++i) {
        EXPECT_EQ(tiles[i].label, std::get<0>(looks[i]));
        EXPECT_EQ(tiles[i].ringColor, std::get<1>(looks[i]));
        EXPECT_EQ(tiles[i].icon, std::get<2>(looks[i]));
    }
    EXPECT_EQ(ActivityCanvas::tiles(0, 12345, 0, 0)[1].value, QString("12345")) << "no grouping separators";
}

TEST_F(MainWindowTest, ActivityListsEveryApplicationLiveOrIdle)
{
    // Nothing is listed yet, so the canvas opens on its empty state; the triggers tile reads the
    // duck rule's trigger count straight from the state.
    ActivityCanvas canvas(makeContext());
    EXPECT_TRUE(canvas.showsEmptyState());
    EXPECT_TRUE(canvas.rows().empty());
    EXPECT_EQ(canvas.statTiles()[3]->valueText(), QString::number(state->duckRule().triggerBundleIDs.size()));

    // Only the first bundle ID is launched in the workspace, so the second has no process to take
    // an icon from.
    workspace.launch(SimulatedWorkspace::app("com.spotify.client", "Spotify"));
    // The first list gives the listed applications and the second the live ones, as the expected
    // rows show; one live of two listed puts tile 0's ring at 1/2 = 0.5.
    tick({ "com.spotify.client", "com.apple.Music" }, { "com.spotify.client" });
    settle();
    EXPECT_FALSE(canvas.showsEmptyState());
    using Rows = std::vector<std::pair<QString, QString>>;
    // Rows keep the listed order and mark each entry live or idle.
    EXPECT_EQ(canvas.rows(), (Rows { { "com.spotify.client", "live" }, { "com.apple.Music", "idle" } }));
    EXPECT_EQ(canvas.statTiles()[0]->valueText(), QString("1"));
    EXPECT_DOUBLE_EQ(canvas.statTiles()[0]->progress(), 0.5);
    EXPECT_EQ(canvas.statTiles()[1]->valueText(), QString("2"));
    EXPECT_FALSE(canvas.rowShowsIcon("com.apple.Music")) << "no running process, no icon";

    // A tick that no longer lists an application drops its row, whether it was live or not.
    tick({ "com.apple.Music" });
    settle();
    EXPECT_EQ(canvas.rows(), (Rows { { "com.apple.Music", "idle" } }));
}

// --- Preferences

TEST(PreferencesCanvasTest, VersionStringWithAndWithoutItsParts)
{
    // A missing part shows as an em dash on its own side, so the "version (build)" shape stays the
    // same in all four combinations.
    EXPECT_EQ(PreferencesCanvas::versionString({ "1.4.2", "37" }), QString("1.4.2 (37)"));
    EXPECT_EQ(PreferencesCanvas::versionString({ "1.4.2", std::nullopt }), QString("1.4.2 (—)"));
    EXPECT_EQ(PreferencesCanvas::versionString({ std::nullopt, "37" }), QString("— (37)"));
    EXPECT_EQ(PreferencesCanvas::versionString({ std::nullopt, std::nullopt }), QString("— (—)"));
}

TEST(PreferencesCanvasTest, FeedbackMailLink)
{
    // The space in the subject is percent-encoded as %20 in the query.
    EXPECT_EQ(PreferencesCanvas::feedbackLink("feedback@tonewarden.example"),
        "mailto:feedback@tonewarden.example?subject=tonewarden%20feedback");
}

TEST_F(MainWindowTest, AboutCardOpensTheWebPageAndTheMailLink)
{
    version = { "1.4.2", "37" };
    PreferencesCanvas canvas(makeContext());
    EXPECT_EQ(canvas.versionText(), QString("1.4.2 (37)"));
    // Each click records its address in order: the shell's web page first, then the feedback mail
    // link.
    canvas.websiteButton()->click();
    canvas.feedbackButton()->click();
    EXPECT_EQ(urls.opened(), (std::vector<std::string> { "https://tonewarden.example",
                                  "mailto:feedback@tonewarden.example?subject=tonewarden%20feedback" }));

    // The button reads the shell's page at click time, so a change made after the canvas is built
    // takes effect; an address that does not parse leaves the opened list at two.
    shell.webPage = "not a url";
    canvas.websiteButton()->click();
    EXPECT_EQ(urls.opened().size(), 2u) << "an unusable address opens nothing";
}

TEST_F(MainWindowTest, InterfaceTogglesWriteTheFlagsAndCardsFollowAtOnce)
{
    makeContext();
    tick({ "a" });
    // Listing "a" and giving it a gain gives the card below an application state to bind to.
    state->setGain(0.5f, "a");
    AppCardLarge card(*context, *state->app("a"), false, false, false);
    PreferencesCanvas canvas(*context);
    EXPECT_TRUE(canvas.scrollAdjustsToggle()->isChecked());
    EXPECT_TRUE(canvas.duckBannerToggle()->isChecked());
    // With the scroll flag on, a scroll over the card is handled and reported as true.
    EXPECT_TRUE(card.handleScroll(1));

    // The toggle writes the shell flag itself, and the card reads that flag on each scroll, so it
    // stops handling scrolls without being rebuilt.
    canvas.scrollAdjustsToggle()->click();
    EXPECT_EQ(shell.flags[ShellLink::scrollOverRowAdjustsVolume], false);
    EXPECT_FALSE(canvas.scrollAdjustsToggle()->isChecked());
    EXPECT_FALSE(card.handleScroll(1)) << "the card follows the flag without a rebuild";

    canvas.duckBannerToggle()->click();
    EXPECT_EQ(shell.flags[ShellLink::showDuckBanner], false);
    canvas.duckBannerToggle()->click();
    EXPECT_EQ(shell.flags[ShellLink::showDuckBanner], true);
    // One write per click: once for the scroll toggle and twice for the banner toggle, the second
    // banner write restoring true.
    EXPECT_EQ(shell.flagWrites, 3);

    // Unlike the two interface toggles, the headphone toggle writes application state, which also
    // persists under its defaults key.
    EXPECT_TRUE(canvas.headphonePauseToggle()->isChecked());
    canvas.headphonePauseToggle()->click();
    EXPECT_FALSE(state->pauseOnHeadphoneDisconnect());
    EXPECT_EQ(defaults.boolValue("tonewarden.pauseOnHeadphoneDisconnect"), std::optional<bool>(false));
}

TEST_F(MainWindowTest, LoginSwitchShowsWhatTheSystemReports)
{
    // Shared logging goes to this local sink for the test and is reset to null at the end, before
    // the sink is destroyed.
    CapturingLogSink log;
    LogSink::setShared(&log);
    LaunchAtLoginRow row(loginItems);
    // The row starts from the status the login items report, which is off here.
    EXPECT_FALSE(row.isOn());

    row.toggle()->click();
    EXPECT_TRUE(row.isOn());
    EXPECT_EQ(loginItems.status(), LoginItems::Status::Enabled);

    // With a failure set, the next toggle fails; the row re-reads the system, stays on, and logs
    // the failure text under the LaunchAtLogin category.
    loginItems.setFailure("no autostart folder");
    row.toggle()->click();
    EXPECT_TRUE(row.isOn()) << "springs back: the item is still enabled";
    EXPECT_TRUE(row.toggle()->isChecked());
    EXPECT_EQ(log.messages("LaunchAtLogin"), std::vector<std::string> { "LaunchAtLogin toggle failed: no autostart folder" });

    loginItems.setFailure("");
    // The status changes behind the row's back; hiding and showing the row makes it re-read the
    // status, so the switch turns off without a click.
    loginItems.setEnabled(false); // changed elsewhere while the row is away
    row.hide();
    row.show();
    EXPECT_FALSE(row.isOn());
    EXPECT_FALSE(row.toggle()->isChecked());

    // A failed attempt to enable leaves the row off and adds the second logged message.
    loginItems.setFailure("denied");
    row.toggle()->click();
    EXPECT_FALSE(row.isOn());
    EXPECT_EQ(log.messages("LaunchAtLogin").size(), 2u);
    LogSink::setShared(nullptr);
}

TEST_F(MainWindowTest, PermissionRowsFollowTheMonitorAndPollWhileShown)
{
    // The canvas lives in its own block so the test can check that destroying it, not just hiding
    // it, stops the poll.
    makeContext();
    {
        PreferencesCanvas canvas(*context);
        EXPECT_EQ(canvas.accessibilityRow()->trailingText(), QString("Grant"));
        EXPECT_EQ(canvas.focusStatusRow()->trailingText(), QString("Grant"));
        EXPECT_EQ(canvas.accessibilityRow()->button()->accessibleName(), QString("Grant Accessibility"));
        EXPECT_EQ(canvas.focusStatusRow()->button()->accessibleName(), QString("Grant Focus Status"));
        // Permission polling starts only once the canvas is shown, not when it is built.
        EXPECT_FALSE(permissions.isPolling());
        canvas.show();
        EXPECT_TRUE(permissions.isPolling());

        permissionBackend.setTrusted(true);
        permissionBackend.setFocusAuthorization(PermissionBackend::focusDenied);
        // One poll interval on the virtual clock, plus draining the main queue, delivers the new
        // trust and focus authorization to both rows.
        scheduler.advance(PermissionMonitor::pollInterval);
        scheduler.main().drain();
        EXPECT_EQ(canvas.accessibilityRow()->trailingText(), QString("Granted"));
        // A granted permission has no button; a denied one swaps Grant for a button that opens the
        // settings pane.
        EXPECT_EQ(canvas.accessibilityRow()->button(), nullptr);
        EXPECT_EQ(canvas.focusStatusRow()->trailingText(), QString("Open Settings"));
        EXPECT_EQ(canvas.focusStatusRow()->button()->accessibleName(), QString("Open Settings for Focus Status"));

        canvas.focusStatusRow()->button()->click();
        ASSERT_FALSE(urls.opened().empty());
        // The focus row's button opens the Focus Status privacy pane of the system settings.
        EXPECT_EQ(urls.opened().back(), "x-apple.systempreferences:com.apple.preference.security?Privacy_FocusStatus");
    }
    EXPECT_FALSE(permissions.isPolling()) << "leaving the section stops the poll";
}

} // namespace
} // namespace tw::test
