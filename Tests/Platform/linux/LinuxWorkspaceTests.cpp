#include "Platform/linux/LinuxWorkspace.h"

#include "Support/ManualClock.h"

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
            std::string commandLine = (argv0.empty() ? executable : argv0) + std::string(1, '\0') + "--flag";
            std::ofstream(dir / "cmdline") << commandLine;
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
        system_.install("google-chrome", "Name=Google Chrome\nIcon=/opt/google/chrome/logo.png\nExec=/usr/bin/google-chrome-stable %U\n");
        system_.install("tray-helper", "Name=Tray Helper\nExec=trayhelper\nNoDisplay=true\n");
        index_ = std::make_unique<DesktopEntryIndex>(std::vector<std::string> { system_.applications().string() }, "");
        identity_ = std::make_unique<ApplicationIdentity>(*index_, ownPid);
        LinuxWorkspace::Options options;
        options.procRoot = system_.proc().string();
        workspace_ = std::make_unique<LinuxWorkspace>(*identity_, [this] { return audio_; }, clock_, options);
    }

    static constexpr int ownPid = 900;
    FakeSystem system_;
    ManualClock clock_;
    std::vector<ApplicationIdentity::Process> audio_;
    std::unique_ptr<DesktopEntryIndex> index_;
    std::unique_ptr<ApplicationIdentity> identity_;
    std::unique_ptr<LinuxWorkspace> workspace_;
};

TEST_F(LinuxWorkspaceTest, ApplicationsAreProcessesTheDesktopKnowsInLaunchOrderOncePerApplication)
{
    system_.run(300, "/usr/bin/player", 500);
    system_.run(200, "/opt/google/chrome/chrome", 100);
    system_.run(201, "/opt/google/chrome/chrome", 150); // a renderer
    system_.run(400, "/usr/bin/bash", 50);
    system_.run(500, "/usr/bin/trayhelper", 700);
    system_.run(ownPid, "/usr/bin/tonewarden", 600);
    auto running = workspace_->runningApplications();
    EXPECT_THAT(identifiers(running),
        testing::ElementsAre("com.google.Chrome", "org.example.Player", "app.tonewarden.host", "tray-helper"));
    ASSERT_EQ(running.size(), 4u);
    EXPECT_EQ(running[0].processIdentifier, 200) << "the application's first process";
    EXPECT_EQ(running[0].localizedName, "Google Chrome") << "the entry of the alias, though it starts another program";
    EXPECT_EQ(running[0].icon, (IconRef { "", "/opt/google/chrome/logo.png" }));
    EXPECT_EQ(running[0].activationPolicy, RunningApplication::ActivationPolicy::Regular);
    EXPECT_EQ(running[1].bundlePath, (system_.applications() / "org.example.Player.desktop").string());
    EXPECT_EQ(running[1].icon, (IconRef { "multimedia-player", "" }));
    EXPECT_EQ(running[2].localizedName, "Tonewarden");
    EXPECT_EQ(running[2].activationPolicy, RunningApplication::ActivationPolicy::Accessory);
    EXPECT_EQ(running[3].activationPolicy, RunningApplication::ActivationPolicy::Accessory) << "NoDisplay";
}

TEST_F(LinuxWorkspaceTest, AudioProcessesAreListedEvenWithoutADesktopEntry)
{
    system_.run(300, "/usr/bin/paplay", 500);
    audio_ = { { 300, "paplay", "", "Sound Test", "" } };
    auto running = workspace_->runningApplications();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].bundleIdentifier, "paplay") << "the name the audio layer gives its process";
    EXPECT_EQ(running[0].localizedName, "Sound Test");
    EXPECT_EQ(running[0].bundlePath, "");
    EXPECT_FALSE(running[0].icon);
    audio_.clear();
    EXPECT_TRUE(workspace_->runningApplications().empty()) << "the audio processes are asked every time";
}

TEST_F(LinuxWorkspaceTest, TheProcessScanRunsAtMostEveryTwoSeconds)
{
    system_.run(300, "/usr/bin/player", 500);
    EXPECT_THAT(identifiers(workspace_->runningApplications()), testing::ElementsAre("org.example.Player"));
    system_.end(300);
    system_.run(310, "/usr/bin/google-chrome-stable", 800, "google-chrome-stable");
    clock_.advance(1900ms);
    EXPECT_THAT(identifiers(workspace_->runningApplications()), testing::ElementsAre("org.example.Player")) << "cached";
    clock_.advance(100ms);
    EXPECT_THAT(identifiers(workspace_->runningApplications()), testing::ElementsAre("com.google.Chrome"));
}

TEST_F(LinuxWorkspaceTest, NewDesktopEntriesAreSeenAtTheNextScan)
{
    system_.run(300, "/usr/bin/newapp", 500);
    EXPECT_TRUE(workspace_->runningApplications().empty());
    system_.install("org.example.New", "Name=New App\nExec=newapp\n");
    clock_.advance(2s);
    auto running = workspace_->runningApplications();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].bundleIdentifier, "org.example.New");
}

TEST_F(LinuxWorkspaceTest, AnApplicationsLocationIsItsDesktopEntryUnderItsOwnIDOrAnAlias)
{
    EXPECT_EQ(workspace_->urlForApplication("org.example.Player"), (system_.applications() / "org.example.Player.desktop").string());
    EXPECT_EQ(workspace_->urlForApplication("com.google.Chrome"), (system_.applications() / "google-chrome.desktop").string());
    EXPECT_EQ(workspace_->urlForApplication("com.example.Missing"), std::nullopt);
}

} // namespace tw::test
