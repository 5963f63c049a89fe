// The main window's sections over a demo world held in memory: the state is fed what the
// detector, the device list and the now-playing source would report, without an audio engine.
#include "Gallery.h"

#include "Platform/Clock.h"
#include "Platform/linux/QtMainExecutor.h"
#include "Platform/linux/QtScheduler.h"
#include "Platform/simulated/DemoWorld.h"
#include "Platform/simulated/MemoryDefaults.h"
#include "Platform/simulated/MemoryLoginItems.h"
#include "Platform/simulated/RecordingSoundPlayer.h"
#include "Platform/simulated/RecordingUrlOpener.h"
#include "Platform/simulated/SimulatedApplicationCatalog.h"
#include "Platform/simulated/SimulatedMediaKeyPoster.h"
#include "Platform/simulated/SimulatedPermissionBackend.h"
#include "Platform/simulated/SimulatedWorkspace.h"
#include "Tonewarden/integrations/AppDirectory.h"
#include "Tonewarden/integrations/MediaKey.h"
#include "Tonewarden/integrations/PermissionMonitor.h"
#include "Tonewarden/mainwindow/MainWindow.h"
#include "Tonewarden/mainwindow/MainWindowContext.h"
#include "Tonewarden/state/AppState.h"

#include <QApplication>

#include <memory>

namespace tw::gallery {

namespace {

// An engine that takes every command and does nothing with it.
class SilentEngine final : public EngineCommands {
public:
    void setGain(float, const std::string&) override { }
    void setMute(bool, const std::string&) override { }
    void setRouting(const std::optional<std::string>&, const std::string&) override { }
    std::set<std::string> activeBundleIDs() override { return {}; }
    void updateProcessMap(const std::vector<ProcessSnapshot>&) override { }
    void refreshUnroutedSubgraphsForNewSystemDefault() override { }
};

// A system output whose volume is a number in memory.
class MemorySystemAudio final : public SystemAudio {
public:
    std::optional<float> readMasterVolume() override { return volume_; }
    bool writeMasterVolume(float volume) override
    {
        volume_ = volume;
        return true;
    }
    void rebindMasterVolumeToDefaultOutput() override { }
    void setOnMasterVolumeChange(std::function<void(float)>) override { }
    std::optional<std::string> defaultOutputUID() override { return std::nullopt; }
    bool setSystemDefaultOutput(const std::string&) override { return true; }
    void suppressNextHeadphoneChange() override { }
    void clearHeadphoneSuppression() override { }
    void startHeadphoneMonitor(HeadphoneCallbacks) override { }

private:
    float volume_ = 0.72f;
};

// Everything one page's window runs on; owned by the window so it outlives every canvas.
class World final : public QObject {
public:
    QtMainExecutor main;
    QtMainExecutor background;
    QtScheduler scheduler;
    SystemClock clock;
    MemoryDefaults defaults;
    SilentEngine engine;
    MemorySystemAudio system;
    SimulatedMediaKeyPoster keys;
    MediaKey mediaKey { keys, clock };
    RecordingSoundPlayer sounds;
    SimulatedWorkspace workspace;
    SimulatedApplicationCatalog catalog;
    AppDirectory directory { workspace, catalog };
    SimulatedPermissionBackend permissionBackend;
    RecordingUrlOpener urls;
    PermissionMonitor permissions { permissionBackend, urls, main, scheduler };
    MemoryLoginItems loginItems;
    std::map<std::string, bool> flags;
    std::optional<std::string> latestVersion;
    std::unique_ptr<AppState> state;
    std::unique_ptr<MainWindowContext> context;

    World()
    {
        state = std::make_unique<AppState>(AppState::Dependencies {
            main, background, scheduler, defaults, engine, system, mediaKey, sounds, {}, {}, {}, {} });
        ShellLink shell;
        shell.flag = [this](const std::string& key) { return flags.count(key) ? flags[key] : true; };
        shell.setFlag = [this](const std::string& key, bool on) { flags[key] = on; };
        shell.latestVersion = [this] { return latestVersion; };
        shell.checkForUpdates = [] { };
        shell.webPage = [] { return std::string("https://tonewarden.example"); };
        shell.feedbackAddress = [] { return std::string("feedback@tonewarden.example"); };
        context = std::make_unique<MainWindowContext>(MainWindowContext { *state, directory, workspace, mediaKey,
            permissions, loginItems, urls, main, background, shell, AppVersionInfo { "1.0.0", "1" } });
    }

    // The demo world's applications and outputs, with two playing.
    void populate()
    {
        workspace.launch(SimulatedWorkspace::app(DemoWorld::musicBundleID, "Spotify", 201));
        workspace.launch(SimulatedWorkspace::app(DemoWorld::browserBundleID, "Google Chrome", 202));
        workspace.launch(SimulatedWorkspace::app(DemoWorld::callBundleID, "Zoom", 203));
        AudioAppDetector::DetectionResult detected;
        detected.apps = {
            AudioApp(DemoWorld::musicBundleID, "Spotify", 1, false),
            AudioApp(DemoWorld::browserBundleID, "Google Chrome", 1, false),
            AudioApp(DemoWorld::callBundleID, "Zoom", 1, false),
            AudioApp("org.mozilla.firefox", "Firefox", 1, false),
        };
        detected.liveBundleIDs = { DemoWorld::musicBundleID, DemoWorld::browserBundleID };
        state->onDetection(detected);
        state->setGain(0.62f, DemoWorld::musicBundleID);
        state->setGain(0.45f, DemoWorld::browserBundleID);
        state->setGain(0.8f, DemoWorld::callBundleID);
        state->toggleMute("org.mozilla.firefox");
        state->onDevices({
            { DemoWorld::builtInOutputUID, DemoWorld::builtInOutputName, 41, true },
            { DemoWorld::headsetUID, DemoWorld::headsetName, 42, false },
            { DemoWorld::hdmiUID, DemoWorld::hdmiName, 43, false },
        });
        state->setRouting(std::string(DemoWorld::headsetUID), DemoWorld::musicBundleID);
        state->setMasterGain(0.72f);
        NowPlayingTrack track;
        track.title = "Midnight City";
        track.artist = "M83";
        track.sourceBundleID = DemoWorld::musicBundleID;
        track.isPlaying = true;
        state->onNowPlaying(track);
        state->addProfile("Deep work");
        state->addProfile("Calls");
    }

    // A call on the microphone: the music is ducked.
    void startCall()
    {
        AudioAppDetector::DetectionResult detected;
        for (const AudioApp& app : state->apps())
            detected.apps.push_back(app);
        detected.liveBundleIDs = { DemoWorld::musicBundleID, DemoWorld::callBundleID };
        detected.micBundleIDs = { DemoWorld::callBundleID };
        state->mutateDuckRule([](DuckRule& rule) { rule.fadeMillis = 0; }); // the page shows the ducked level
        state->onDetection(detected);
    }
};

void addWindow(Gallery& gallery, const QString& name, MainWindowSection section,
    const std::function<void(World&)>& setUp)
{
    gallery.add(name, [section, setUp] {
        auto world = std::make_unique<World>();
        setUp(*world);
        auto* window = new MainWindow(*world->context, section);
        world.release()->setParent(window); // deleted after the window's canvases
        QApplication::processEvents();
        return static_cast<QWidget*>(window);
    }, QSize(1180, 900));
}

} // namespace

void addMainWindowPages(Gallery& gallery)
{
    auto demo = [](World& world) { world.populate(); };
    auto empty = [](World&) { };
    for (MainWindowSection section : MainWindowSections::allCases()) {
        QString raw = QString::fromStdString(MainWindowSections::rawValue(section)).toLower();
        addWindow(gallery, "main-" + raw, section, demo);
        addWindow(gallery, "main-" + raw + "-empty", section, empty);
    }
    addWindow(gallery, "main-mixer-ducking-whisper", MainWindowSection::mixer, [](World& world) {
        world.populate();
        world.startCall();
        world.state->toggleWhisperMode();
    });
    addWindow(gallery, "main-update-available", MainWindowSection::mixer, [](World& world) {
        world.populate();
        world.latestVersion = "9.0.0";
    });
    addWindow(gallery, "main-settings-granted", MainWindowSection::settings, [](World& world) {
        world.permissionBackend.setTrusted(true);
        world.permissionBackend.setFocusAuthorization(PermissionBackend::focusDenied);
        world.permissions.refresh();
        world.loginItems.setEnabled(true);
    });
}

} // namespace tw::gallery
