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
#include "Platform/simulated/SimulatedScriptHost.h"
#include "Tonewarden/app/AppWindows.h"
#include "Tonewarden/design/ChoiceMenu.h"
#include "Tonewarden/integrations/AppDirectory.h"
#include "Tonewarden/integrations/BrowserTabActivator.h"
#include "Tonewarden/integrations/MediaKey.h"
#include "Tonewarden/integrations/PermissionMonitor.h"
#include "Tonewarden/mainwindow/MainWindow.h"
#include "Tonewarden/mainwindow/MainWindowContext.h"
#include "Tonewarden/shell/BrowserTabsList.h"
#include "Tonewarden/state/AppState.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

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
    std::map<std::string, std::string> takeOutputsChosenElsewhere() override { return {}; }
    void updateProcessMap(const std::vector<ProcessSnapshot>&) override { }
    void refreshUnroutedSubgraphsForNewSystemDefault() override { }
};

// A system output whose volume is a number in memory.
class MemorySystemAudio final : public SystemAudio {
public:
    // Reads back the last volume written, starting at 0.72, so writing 0.5 makes the next read
    // 0.5.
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
    void suppressHeadphoneChangeTo(const std::string&) override { }
    void clearHeadphoneSuppression() override { }
    void startHeadphoneMonitor(HeadphoneCallbacks) override { }

private:
    float volume_ = 0.72f;
};

// Everything one page's window runs on; owned by the window so it outlives every canvas.
class World final : public QObject {
public:
    // Two separate executors of the same kind serve as the main and the background executor.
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
    // Built from members declared above it, which exist first because members are built in
    // declaration order.
    PermissionMonitor permissions { permissionBackend, urls, main, scheduler };
    MemoryLoginItems loginItems;
    SimulatedScriptHost scripts;
    BrowserTabActivator tabActivator { scripts, background };
    // Holds the shell's flags by key; a key is stored only once setFlag is called for it.
    std::map<std::string, bool> flags;
    std::optional<std::string> latestVersion;
    std::unique_ptr<AppState> state;
    std::unique_ptr<MainWindowContext> context;

    // The state comes first because the context takes it. The shell is filled in before the
    // context is made, because the context receives it.
    World()
    {
        state = std::make_unique<AppState>(AppState::Dependencies {
            main, background, scheduler, defaults, engine, system, mediaKey, sounds, {}, {}, {}, {} });
        ShellLink shell;
        // An unset flag reads as true: flag("x") gives true until setFlag("x", false) stores
        // false.
        shell.flag = [this](const std::string& key) { return flags.count(key) ? flags[key] : true; };
        shell.setFlag = [this](const std::string& key, bool on) { flags[key] = on; };
        // Reads latestVersion each time it is called, so a value a page sets after the world is
        // built is still seen.
        shell.latestVersion = [this] { return latestVersion; };
        shell.checkForUpdates = [] { };
        shell.webPage = [] { return std::string("https://tonewarden.example"); };
        shell.feedbackAddress = [] { return std::string("feedback@tonewarden.example"); };
        AppWindows::linkBrowserTabs(shell, tabActivator);
        context = std::make_unique<MainWindowContext>(MainWindowContext { *state, directory, workspace, mediaKey,
            permissions, loginItems, urls, main, background, shell, AppVersionInfo { "1.0.0", "1" } });
    }

    // The demo world's applications and outputs, with two playing.
    void populate()
    {
        // Three of the four applications detected below are launched in the workspace; the fourth
        // is detected but never launched.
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
        // Detection comes first, then gains of 0.62, 0.45 and 0.8 for the three launched
        // applications, and a mute toggle for the fourth.
        state->onDetection(detected);
        state->setGain(0.62f, DemoWorld::musicBundleID);
        state->setGain(0.45f, DemoWorld::browserBundleID);
        state->setGain(0.8f, DemoWorld::callBundleID);
        state->toggleMute("org.mozilla.firefox");
        // Three outputs are reported, then the music application is routed to the second one's
        // uid.
        state->onDevices({
            { DemoWorld::builtInOutputUID, DemoWorld::builtInOutputName, 41, true },
            { DemoWorld::headsetUID, DemoWorld::headsetName, 42, false },
            { DemoWorld::hdmiUID, DemoWorld::hdmiName, 43, false },
        });
        state->setRouting(std::string(DemoWorld::headsetUID), DemoWorld::musicBundleID);
        state->setMasterGain(0.72f);
        // The track names the music application as its source and is marked as playing.
        NowPlayingTrack track;
        track.title = "Midnight City";
        track.artist = "M83";
        track.sourceBundleID = DemoWorld::musicBundleID;
        track.isPlaying = true;
        state->onNowPlaying(track);
        state->addProfile("Deep work");
        state->addProfile("Calls");
    }

    // The browser's open tabs, as the tab loop reports them.
    void openTabs()
    {
        // Four tabs, all under the browser's id. Each tab id joins that id with its own suffix, so
        // no two are equal, and the last title is long.
        const std::string browser = DemoWorld::browserBundleID;
        BrowserTabMap tabs;
        tabs[browser] = {
            { browser + ":w1:t1", browser, "Lo-fi beats to work to", "https://www.youtube.com/watch?v=5qap5aO4i9A", true },
            { browser + ":w1:t2", browser, "Release notes — tonewarden", "https://tonewarden.example/notes", false },
            { browser + ":w1:t3", browser, "Inbox (3)", "https://mail.example.com", false },
            { browser + ":w2:t1", browser, "A very long page title that is much wider than the card can show at once",
                "https://example.org/long", false },
        };
        state->onTabs(tabs);
    }

    // A call on the microphone: the music is ducked.
    void startCall()
    {
        // Copies the applications the state already holds, so this detection changes only which
        // are live and which use the microphone, not the list.
        AudioAppDetector::DetectionResult detected;
        for (const AudioApp& app : state->apps())
            detected.apps.push_back(app);
        detected.liveBundleIDs = { DemoWorld::musicBundleID, DemoWorld::callBundleID };
        detected.micBundleIDs = { DemoWorld::callBundleID };
        // Set before the detection, so a duck the detection starts uses the zero fade.
        state->mutateDuckRule([](DuckRule& rule) { rule.fadeMillis = 0; }); // the page shows the ducked level
        state->onDetection(detected);
    }
};

// The two commands the application attaches to its main window (its primary menu offers them).
void addCommands(QWidget& window)
{
    // Both actions are parented to the window, so they are deleted with it.
    window.addAction(new QAction("About tonewarden", &window));
    auto* windowCommand = new QAction("tonewarden Window", &window);
    windowCommand->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    window.addAction(windowCommand);
}

// The page is built later, when renderAll calls it, so everything it needs is captured by value.
// The same size goes to this page's resize and to the gallery, so the photograph keeps it.
void addWindow(Gallery& gallery, const QString& name, MainWindowSection section,
    const std::function<void(World&)>& setUp, const std::function<void(MainWindow&)>& shown = {},
    QSize size = QSize(1180, 900))
{
    gallery.add(name, [section, setUp, shown, size] {
        // A fresh world for each page, so pages don't share state.
        auto world = std::make_unique<World>();
        setUp(*world);
        auto* window = new MainWindow(*world->context, section);
        addCommands(*window);
        world.release()->setParent(window); // deleted after the window's canvases
        // Runs pending events, so work posted while the window and state were being built is done
        // before any shown step or photograph.
        QApplication::processEvents();
        // Without a shown step the window is not shown here; the photograph is the first to show
        // it.
        if (shown) {
            // On screen at its size first: the mixer builds only the rows in view.
            window->resize(size);
            window->show();
            QApplication::processEvents();
            // The shown step runs on the laid-out window, and events run again so its effects are
            // drawn before the photograph.
            shown(*window);
            QApplication::processEvents();
        }
        return static_cast<QWidget*>(window);
    }, size);
}

} // namespace

void addMainWindowPages(Gallery& gallery)
{
    // Two set-ups: the populated demo world, and the world as built with nothing fed in.
    auto demo = [](World& world) { world.populate(); };
    auto empty = [](World&) { };
    // Each section gives two pages named from its lowercased raw value. A raw value of "Mixer"
    // would give "main-mixer" and "main-mixer-empty".
    for (MainWindowSection section : MainWindowSections::allCases()) {
        QString raw = QString::fromStdString(MainWindowSections::rawValue(section)).toLower();
        addWindow(gallery, "main-" + raw, section, demo);
        addWindow(gallery, "main-" + raw + "-empty", section, empty);
    }
    // Populated, then a call starts, then Whisper Mode is toggled on the ducked state.
    addWindow(gallery, "main-mixer-ducking-whisper", MainWindowSection::mixer, [](World& world) {
        world.populate();
        world.startCall();
        world.state->toggleWhisperMode();
    });
    // On the simulated audio system (the sidebar says so); tall enough to show the browser's card.
    addWindow(gallery, "main-mixer-browser-tabs", MainWindowSection::mixer, [](World& world) {
        world.populate();
        world.openTabs();
        // Set through the context's shell after the context was built.
        world.context->shell.simulatedAudio = true;
    }, [](MainWindow& window) {
        // Every tabs list in the window is expanded after the window has been shown at 1180 by
        // 1260.
        for (BrowserTabsList* list : window.findChildren<BrowserTabsList*>())
            list->setExpanded(true);
    }, QSize(1180, 1260));
    // No size is given, so the photograph uses the menu's size hint.
    gallery.add("main-primary-menu", [] {
        auto world = std::make_unique<World>();
        auto* window = new MainWindow(*world->context, MainWindowSection::mixer);
        // The world is parented to the window and the window to the menu, so deleting the returned
        // menu deletes all three.
        world.release()->setParent(window);
        addCommands(*window);
        QMenu* menu = window->primaryMenu(nullptr);
        window->setParent(menu); // deleted with the menu, never shown
        window->hide();
        return static_cast<QWidget*>(menu);
    });
    // The shell reports this version through the lambda linked in the World constructor.
    addWindow(gallery, "main-update-available", MainWindowSection::mixer, [](World& world) {
        world.populate();
        world.latestVersion = "9.0.0";
    });
    // The backend values are set before the refresh, so the monitor reads them. The world is not
    // populated, so no applications are shown.
    addWindow(gallery, "main-settings-granted", MainWindowSection::settings, [](World& world) {
        world.permissionBackend.setTrusted(true);
        world.permissionBackend.setFocusAuthorization(PermissionBackend::focusDenied);
        world.permissions.refresh();
        world.loginItems.setEnabled(true);
    });
}

} // namespace tw::gallery
