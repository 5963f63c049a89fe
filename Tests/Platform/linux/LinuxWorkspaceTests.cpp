/*
 * Tests how LinuxWorkspace turns a process directory and desktop entries into running
 * applications. FakeSystem builds a private /proc and applications folder under the temp
 * directory. The fixture indexes that folder, builds an ApplicationIdentity on the index with its
 * own pid, and gives LinuxWorkspace that identity, a callback returning the current audio process
 * list, a ManualClock and the fake /proc root. Tests advance the clock across the two-second scan
 * interval and rewrite /proc or the audio list between calls, which shows what was read again and
 * what was kept.
 */
#include "Platform/linux/LinuxWorkspace.h"

#include "Platform/linux/XdgApplicationCatalog.h"
#include "Support/ManualClock.h"
#include "Tonewarden/integrations/AppDirectory.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace tw::test {

namespace {
    // A made-up /proc with the processes a test needs, and an applications folder.
    class FakeSystem {
    public:
        // The pid in the folder name keeps test processes running side by side apart; removing the
        // folder first clears anything an aborted earlier run left behind.
        FakeSystem()
            : root_(fs::temp_directory_path() / ("tw-workspace-" + std::to_string(::getpid())))
        {
            fs::remove_all(root_);
            fs::create_directories(proc());
            fs::create_directories(applications());
        }
        ~FakeSystem() { fs::remove_all(root_); }

        fs::path proc() const { return root_ / "proc"; }
        fs::path applications() const { return root_ / "applications"; }

        void run(int pid, const std::string& executable, std::uint64_t startTime, const std::string& argv0 = "")
        {
            fs::path dir = proc() / std::to_string(pid);
            fs::create_directories(dir);
            fs::create_symlink(executable, dir / "exe");
            // cmdline holds NUL-separated arguments; argv0 defaults to the executable path but can
            // be set apart from the exe link.
            std::string commandLine = (argv0.empty() ? executable : argv0) + std::string(1, '\0') + "--flag";
            std::ofstream(dir / "cmdline") << commandLine;
            // The command name holds spaces and parentheses, so a parser must not stop at the
            // first ')'. The 18 numbers after the state put startTime in field 22, where proc(5)
            // keeps a process's start time.
            std::ofstream(dir / "stat") << pid << " (some (odd) name) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 "
                                        << startTime << " 0 0\n";
        }
        void end(int pid) { fs::remove_all(proc() / std::to_string(pid)); }
        void install(const std::string& id, const std::string& body)
        {
            std::ofstream(applications() / (id + ".desktop")) << "[Desktop Entry]\nType=Application\n" << body;
        }

    private:
        fs::path root_;
    };

    // Lists bundle identifiers in the workspace's order, with "(none)" standing for an application
    // that has none.
    std::vector<std::string> identifiers(const std::vector<RunningApplication>& applications)
    {
        std::vector<std::string> ids;
        for (const auto& application : applications)
            ids.push_back(application.bundleIdentifier.value_or("(none)"));
        return ids;
    }
}

class LinuxWorkspaceTest : public testing::Test {
protected:
    void SetUp() override
    {
        system_.install("org.example.Player", "Name=Player\nIcon=multimedia-player\nExec=player %U\n");
        // Its Icon is an absolute path, and its Exec names a different program from the one the
        // tests run under /opt.
        system_.install("google-chrome", "Name=Google Chrome\nIcon=/opt/google/chrome/logo.png\nExec=/usr/bin/google-chrome-stable %U\n");
        system_.install("tray-helper", "Name=Tray Helper\nExec=trayhelper\nNoDisplay=true\n");
        index_ = std::make_unique<DesktopEntryIndex>(std::vector<std::string> { system_.applications().string() }, "");
        identity_ = std::make_unique<ApplicationIdentity>(*index_, ownPid);
        LinuxWorkspace::Options options;
        options.procRoot = system_.proc().string();
        // A fresh list at every call, as the audio layer hands one over after each change.
        workspace_ = std::make_unique<LinuxWorkspace>(*identity_,
            [this] { return std::make_shared<const std::vector<ApplicationIdentity::Process>>(audio_); }, clock_, options);
    }

    // The pid ApplicationIdentity treats as the program's own, so the process run under it is
    // reported under the program's own identifier.
    static constexpr int ownPid = 900;
    FakeSystem system_;
    ManualClock clock_;
    std::vector<ApplicationIdentity::Process> audio_;
    // Members are destroyed in reverse order, so workspace_ goes before the identity, index and
    // clock it refers to, and the fake folders go last.
    std::unique_ptr<DesktopEntryIndex> index_;
    std::unique_ptr<ApplicationIdentity> identity_;
    std::unique_ptr<LinuxWorkspace> workspace_;
};

TEST_F(LinuxWorkspaceTest, ApplicationsAreProcessesTheDesktopKnowsInLaunchOrderOncePerApplication)
{
    // Start times order the list: pid 200 at 100, pid 300 at 500, the own pid at 600 and pid 500
    // at 700. Pid 201 shares pid 200's application and pid 400 has no entry, so neither adds an
    // item.
    system_.run(300, "/usr/bin/player", 500);
    system_.run(200, "/opt/google/chrome/chrome", 100);
    system_.run(201, "/opt/google/chrome/chrome", 150); // a renderer
    system_.run(400, "/usr/bin/bash", 50);
    system_.run(500, "/usr/bin/trayhelper", 700);
    system_.run(ownPid, "/usr/bin/tonewarden", 600);
    auto running = workspace_->runningApplications();
    // The process under /opt runs a program the entry's Exec does not name, yet it is reported
    // under an alias identifier rather than the entry's file name.
    EXPECT_THAT(identifiers(running),
        testing::ElementsAre("com.google.Chrome", "org.example.Player", "app.tonewarden.host", "tray-helper"));
    ASSERT_EQ(running.size(), 4u);
    EXPECT_EQ(running[0].processIdentifier, 200) << "the application's first process";
    EXPECT_EQ(running[0].localizedName, "Google Chrome") << "the entry of the alias, though it starts another program";
    // An absolute Icon path fills the second field of IconRef; a theme name, as for the player,
    // fills the first.
    EXPECT_EQ(running[0].icon, (IconRef { "", "/opt/google/chrome/logo.png" }));
    EXPECT_EQ(running[0].activationPolicy, RunningApplication::ActivationPolicy::Regular);
    EXPECT_EQ(running[1].bundlePath, (system_.applications() / "org.example.Player.desktop").string());
    EXPECT_EQ(running[1].icon, (IconRef { "multimedia-player", "" }));
    EXPECT_EQ(running[2].localizedName, "Tonewarden");
    // The program's own process is listed, but as an accessory.
    EXPECT_EQ(running[2].activationPolicy, RunningApplication::ActivationPolicy::Accessory);
    EXPECT_EQ(running[3].activationPolicy, RunningApplication::ActivationPolicy::Accessory) << "NoDisplay";
}

TEST_F(LinuxWorkspaceTest, AudioProcessesAreListedEvenWithoutADesktopEntry)
{
    system_.run(300, "/usr/bin/paplay", 500);
    // The second field becomes the identifier and the fourth, applicationName, the localized name;
    // pid 300 has no desktop entry.
    audio_ = { { 300, "paplay", "", "Sound Test", "" } };
    auto running = workspace_->runningApplications();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].bundleIdentifier, "paplay") << "the name the audio layer gives its process";
    EXPECT_EQ(running[0].localizedName, "Sound Test");
    EXPECT_EQ(running[0].bundlePath, "");
    EXPECT_FALSE(running[0].icon);
    audio_.clear();
    // There is no clock advance here, so the audio list is not held in the two-second cache the
    // scan uses.
    EXPECT_TRUE(workspace_->runningApplications().empty()) << "the audio processes are asked every time";
}

TEST_F(LinuxWorkspaceTest, TheProcessScanRunsAtMostEveryTwoSeconds)
{
    system_.run(300, "/usr/bin/player", 500);
    EXPECT_THAT(identifiers(workspace_->runningApplications()), testing::ElementsAre("org.example.Player"));
    system_.end(300);
    system_.run(310, "/usr/bin/google-chrome-stable", 800, "google-chrome-stable");
    // At 1900 ms after the first scan the old list still stands even though pid 300 has ended. At
    // exactly 2000 ms the next call rescans and matches pid 310 to an alias entry through its Exec
    // path.
    clock_.advance(1900ms);
    EXPECT_THAT(identifiers(workspace_->runningApplications()), testing::ElementsAre("org.example.Player")) << "cached";
    clock_.advance(100ms);
    EXPECT_THAT(identifiers(workspace_->runningApplications()), testing::ElementsAre("com.google.Chrome"));
}

TEST_F(LinuxWorkspaceTest, AKnownProcessIsNotReadAgainUntilItEndsOrNamesItselfDifferently)
{
    // /proc is rewritten behind the workspace's back: what it lists shows what it read.
    system_.run(300, "/usr/bin/player", 500);
    // These two have no desktop entry, so they are listed only because the audio layer names them.
    system_.run(400, "/usr/bin/paplay", 600);
    system_.run(410, "/usr/bin/pw-play", 700);
    audio_ = { { 400, "paplay", "", "Sound Test", "" }, { 410, "pw-play", "", "Chime", "" } };
    EXPECT_THAT(identifiers(workspace_->runningApplications()), testing::ElementsAre("org.example.Player", "paplay", "pw-play"));

    system_.end(300);
    // Pid 300 now looks like a shell and pid 400 like a process started at 10, earlier than any
    // other. A re-read would drop the player and move pid 400 first.
    system_.run(300, "/usr/bin/bash", 50);
    system_.end(400);
    system_.run(400, "/usr/bin/paplay", 10);
    // 30 ticks of 150 ms span 4.5 s and cross two scan times, so an unchanged list shows that a
    // scan leaves known pids alone.
    for (int tick = 0; tick < 30; ++tick) {
        clock_.advance(150ms);
        EXPECT_THAT(identifiers(workspace_->runningApplications()), testing::ElementsAre("org.example.Player", "paplay", "pw-play"))
            << "tick " << tick << ": known processes keep what was read of them, also across scans";
    }

    // The audio layer reports pid 400 with other facts (a new client): it is read again.
    audio_[0].applicationName = "Sound Test 2";
    // The re-read took pid 400's rewritten start time of 10 and put it first, with no clock
    // advance. Pid 300, which the audio list does not name, keeps what was read of it.
    EXPECT_THAT(identifiers(workspace_->runningApplications()), testing::ElementsAre("paplay", "org.example.Player", "pw-play"));
    EXPECT_EQ(workspace_->runningApplication("paplay")->localizedName, "Sound Test 2");

    // A pid the scan no longer lists ended; a new process under it is read afresh.
    system_.end(300);
    // Two more seconds ensure the next call scans, finds no pid 300 and drops it.
    clock_.advance(2s);
    EXPECT_THAT(identifiers(workspace_->runningApplications()), testing::ElementsAre("paplay", "pw-play"));
    system_.run(300, "/usr/bin/player", 800);
    clock_.advance(2s);
    // Its start time of 800 puts it after pw-play at 700.
    EXPECT_THAT(identifiers(workspace_->runningApplications()), testing::ElementsAre("paplay", "pw-play", "org.example.Player"));
}

TEST_F(LinuxWorkspaceTest, OneApplicationIsLookedUpByItsIdentifier)
{
    system_.run(300, "/usr/bin/player", 500);
    system_.run(200, "/opt/google/chrome/chrome", 100);
    system_.run(201, "/opt/google/chrome/chrome", 150);
    // The audio list names pid 201, a second process of the aliased application, and pid 500,
    // which /proc does not hold at all.
    audio_ = { { 201, "chrome", "", "Chromium", "" }, { 500, "paplay", "", "Sound Test", "" } };
    auto chrome = workspace_->runningApplication("com.google.Chrome");
    ASSERT_TRUE(chrome);
    EXPECT_EQ(chrome->processIdentifier, 200) << "the application's first process, as the list has it";
    EXPECT_EQ(workspace_->runningApplication("paplay")->localizedName, "Sound Test");
    EXPECT_EQ(workspace_->runningApplication("com.example.Missing"), std::nullopt);
    audio_.pop_back();
    EXPECT_EQ(workspace_->runningApplication("paplay"), std::nullopt) << "the audio processes are asked every time";
}

TEST_F(LinuxWorkspaceTest, NewDesktopEntriesAreSeenAtTheNextScan)
{
    system_.run(300, "/usr/bin/newapp", 500);
    // newapp has no entry yet, so the first scan lists nothing.
    EXPECT_TRUE(workspace_->runningApplications().empty());
    system_.install("org.example.New", "Name=New App\nExec=newapp\n");
    // The next scan, two seconds later, reads the folder again and matches pid 300 to the new
    // entry through its Exec.
    clock_.advance(2s);
    auto running = workspace_->runningApplications();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].bundleIdentifier, "org.example.New");
}

TEST_F(LinuxWorkspaceTest, AnApplicationsLocationIsItsDesktopEntryUnderItsOwnIDOrAnAlias)
{
    // The location is a desktop file path: the entry named after the identifier itself, or, for an
    // alias identifier, the entry the alias points to. An unknown identifier gives nullopt.
    EXPECT_EQ(workspace_->urlForApplication("org.example.Player"), (system_.applications() / "org.example.Player.desktop").string());
    EXPECT_EQ(workspace_->urlForApplication("com.google.Chrome"), (system_.applications() / "google-chrome.desktop").string());
    EXPECT_EQ(workspace_->urlForApplication("com.example.Missing"), std::nullopt);
}

TEST_F(LinuxWorkspaceTest, AliasedApplicationsTakeTheirNameAndIconFromTheirEntryElseTheirProperName)
{
    system_.install("slack", "Name=Slack\nIcon=slack\nExec=/usr/bin/slack %U\n");
    system_.install("teams-for-linux", "Name=Teams for Linux\nIcon=teams-for-linux\nExec=teams-for-linux\n");
    system_.install("com.discordapp.Discord", "Name=Discord\nIcon=com.discordapp.Discord\nExec=flatpak run com.discordapp.Discord\n");
    // Moving past the scan interval lets the workspace's next scan take in the three entries just
    // installed.
    clock_.advance(2s);
    XdgApplicationCatalog catalog({ system_.applications().string() }, "C");
    AppDirectory directory(*workspace_, catalog);
    struct Case {
        const char* bundleID;
        const char* name;
        std::optional<IconRef> icon;
    } cases[] = {
        { "com.tinyspeck.slackmacgap", "Slack", IconRef { "slack", "" } },
        { "com.microsoft.teams2", "Teams for Linux", IconRef { "teams-for-linux", "" } },
        { "com.hnc.Discord", "Discord", IconRef { "com.discordapp.Discord", "" } },
        { "com.google.Chrome", "Google Chrome", IconRef { "", "/opt/google/chrome/logo.png" } },
        // Not installed: the proper name, never one cut from the identifier.
        { "com.microsoft.teams", "Microsoft Teams", std::nullopt },
        { "us.zoom.xos", "Zoom", std::nullopt },
        { "com.apple.FaceTime", "FaceTime", std::nullopt },
        { "com.spotify.client", "Spotify", std::nullopt },
        { "com.deezer.deezer-desktop", "Deezer Desktop", std::nullopt },
    };
    // None of these identifiers matches an entry's file name, so each installed case reaches its
    // entry's Name and Icon through an alias.
    for (const auto& c : cases) {
        EXPECT_EQ(directory.name(c.bundleID), c.name) << c.bundleID;
        EXPECT_EQ(directory.icon(c.bundleID), c.icon) << c.bundleID;
    }

    // Running, the entry names it too; without an entry, what the process calls itself.
    system_.run(300, "/usr/lib/slack/slack", 500);
    system_.run(301, "/opt/zoom/zoom", 510);
    // Pid 300 has an entry and pid 301 has none. The first keeps the entry's Name over the
    // lowercase audio name; the second takes the audio layer's application name over the proper
    // name it had while not running.
    audio_ = { { 300, "slack", "", "slack", "" }, { 301, "zoom", "", "ZOOM VoiceEngine", "" } };
    EXPECT_EQ(directory.name("com.tinyspeck.slackmacgap"), "Slack");
    EXPECT_EQ(directory.icon("com.tinyspeck.slackmacgap"), (IconRef { "slack", "" }));
    EXPECT_EQ(directory.name("us.zoom.xos"), "ZOOM VoiceEngine");
}

} // namespace tw::test
