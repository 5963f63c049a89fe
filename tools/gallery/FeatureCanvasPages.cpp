// Pages of the profiles, auto-duck and focus canvases and the application picker, each over a
// small world of its own: a state with stand-in engine and system audio, a desktop with a few
// applications, and a clock that only moves when the page says so.

#include "Gallery.h"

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
#include "Tonewarden/mainwindow/AppPicker.h"
#include "Tonewarden/mainwindow/AutoDuckCanvas.h"
#include "Tonewarden/mainwindow/FocusCanvas.h"
#include "Tonewarden/mainwindow/MainWindowContext.h"
#include "Tonewarden/mainwindow/ProfileEditor.h"
#include "Tonewarden/mainwindow/ProfilesCanvas.h"
#include "Tonewarden/design/AppBackdrop.h"
#include "Tonewarden/state/AppState.h"

#include <QCoreApplication>
#include <QVBoxLayout>

#include <map>
#include <memory>

namespace tw::gallery {

namespace {

// Runs posted work at once: nothing in these pages waits on a real thread.
class ImmediateExecutor final : public Executor {
public:
    // Runs the work on the caller's stack before post returns, so anything a page's state posts
    // has taken effect by the time the page's next line runs.
    void post(Work work) override { work(); }
};

// A scheduler on a clock that stands still until advanced.
class StillScheduler final : public Scheduler {
public:
    // Each entry gets a new handle one above the last, starting at 1, and a due time on the still
    // clock. A negative delay is clamped to zero, so the work is due now and runs on the next
    // advance, even an advance by zero.
    Handle after(Duration delay, Work work) override
    {
        pending_.emplace(++last_, Entry { now_ + std::max(delay, Duration::zero()), std::move(work) });
        return last_;
    }
    // Erasing a handle that is unknown or has already run leaves the map unchanged.
    void cancel(Handle handle) override { pending_.erase(handle); }
    MonotonicTime now() const override { return MonotonicTime(now_); }
    // Wall time is a fixed base plus however far the clock has been advanced, so worlds that are
    // advanced alike report the same wall time on every run.
    WallTime wallNow() const override
    {
        return WallTime(std::chrono::duration_cast<WallTime::duration>(
                   std::chrono::duration<double>(Date(800000000).unixTime())))
            + std::chrono::duration_cast<WallTime::duration>(now_);
    }
    // Moves the clock first, then runs every entry due by the new time, including work that
    // earlier work schedules within reach of that time.
    void advance(Duration by)
    {
        now_ += by;
        // The scan restarts from the smallest handle after each run because the work may schedule
        // or cancel entries. The loop ends after a full pass finds nothing due.
        for (bool ran = true; ran;) {
            ran = false;
            // Among due entries the lowest handle runs first, not the earliest due time. With
            // handle 1 due at 10 s and handle 2 due at 5 s, advancing 10 s runs 1 and then 2.
            for (auto it = pending_.begin(); it != pending_.end(); ++it) {
                if (it->second.due <= now_) {
                    // The entry is moved out and erased before it runs, so a cancel of its own
                    // handle inside the work finds nothing, and the work never runs twice.
                    Work work = std::move(it->second.work);
                    pending_.erase(it);
                    work();
                    ran = true;
                    break;
                }
            }
        }
    }

private:
    struct Entry {
        Duration due;
        Work work;
    };
    // Time since the world was built; only advance changes it.
    Duration now_ { 0 };
    Handle last_ = 0;
    std::map<Handle, Entry> pending_;
};

// Accepts every engine command and reports no active applications and no outputs chosen elsewhere,
// so what the state shows comes only from what the page feeds it.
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

// Reports a fixed master volume of 0.6 and accepts every write without keeping it, so a read after
// writing 0.3 still gives 0.6.
class QuietSystemAudio final : public SystemAudio {
public:
    std::optional<float> readMasterVolume() override { return 0.6f; }
    bool writeMasterVolume(float) override { return true; }
    void rebindMasterVolumeToDefaultOutput() override { }
    void setOnMasterVolumeChange(std::function<void(float)>) override { }
    std::optional<std::string> defaultOutputUID() override { return std::nullopt; }
    bool setSystemDefaultOutput(const std::string&) override { return true; }
    void suppressHeadphoneChangeTo(const std::string&) override { }
    void clearHeadphoneSuppression() override { }
    void startHeadphoneMonitor(HeadphoneCallbacks) override { }
};

// Each page builds one of these. Members are built in declaration order, and the three pointers
// are filled in the constructor once everything they refer to exists.
struct World {
    ImmediateExecutor executor;
    StillScheduler scheduler;
    MemoryDefaults defaults;
    SilentEngine engine;
    QuietSystemAudio system;
    SimulatedMediaKeyPoster keys;
    MediaKey mediaKey { keys, clock };
    RecordingSoundPlayer sounds;
    SimulatedWorkspace workspace;
    SimulatedApplicationCatalog catalog;
    AppDirectory directory { workspace, catalog };
    SimulatedPermissionBackend permissionBackend;
    RecordingUrlOpener urls;
    MemoryLoginItems loginItems;
    std::unique_ptr<AppState> state;
    std::unique_ptr<PermissionMonitor> permissions;
    std::unique_ptr<MainWindowContext> context;

    // Reads time from the scheduler, so the media key and the state see the same still clock. Its
    // pointer is set first in the constructor, and sleepFor returns at once.
    struct StillClock final : Clock {
        const StillScheduler* scheduler = nullptr;
        MonotonicTime now() const override { return scheduler->now(); }
        WallTime wallNow() const override { return scheduler->wallNow(); }
        void sleepFor(Duration) override { }
    } clock;

    World()
    {
        clock.scheduler = &scheduler;
        // These four applications are launched in the workspace and listed in the catalog. The two
        // entries added after the loop are only listed in the catalog and never launched.
        const std::vector<std::pair<std::string, std::string>> apps { { "com.spotify.client", "Spotify" },
            { "org.mozilla.firefox", "Firefox" }, { "us.zoom.xos", "Zoom" }, { "org.gnome.Rhythmbox3", "Rhythmbox" } };
        std::vector<ApplicationEntry> entries;
        for (const auto& [id, name] : apps) {
            workspace.launch(SimulatedWorkspace::app(id, name));
            entries.push_back({ id, "/usr/share/applications/" + id + ".desktop", name, name, std::nullopt, false });
        }
        entries.push_back({ "org.gnome.Podcasts", "/usr/share/applications/org.gnome.Podcasts.desktop",
            std::string("Podcasts"), std::string("Podcasts"), std::nullopt, false });
        entries.push_back({ "com.discordapp.Discord", "/usr/share/applications/com.discordapp.Discord.desktop",
            std::string("Discord"), std::string("Discord"), std::nullopt, false });
        catalog.addDirectory("/usr/share/applications", entries);

        // The one immediate executor serves as both the main and the background executor, so all
        // work the state posts runs inline.
        state = std::make_unique<AppState>(AppState::Dependencies {
            executor, executor, scheduler, defaults, engine, system, mediaKey, sounds, {}, {}, {}, {} });
        // All four launched applications are reported at gain 1 and unmuted, with only the first
        // one live. The two gains set next then differ from the detected ones.
        AudioAppDetector::DetectionResult detected;
        for (const auto& [id, name] : apps)
            detected.apps.push_back(AudioApp(id, name, 1.0f, false));
        detected.liveBundleIDs = { "com.spotify.client" };
        state->onDetection(detected);
        state->setGain(0.62f, "com.spotify.client");
        state->setGain(0.35f, "org.mozilla.firefox");
        permissions = std::make_unique<PermissionMonitor>(permissionBackend, urls, executor, scheduler);
        context = std::make_unique<MainWindowContext>(MainWindowContext { *state, directory, workspace, mediaKey,
            *permissions, loginItems, urls, executor, executor, {}, {} });
    }

    // Deletes the front profile until none is left, so the list ends up empty whatever it held. On
    // an empty list it does nothing.
    void clearProfiles()
    {
        while (!state->profiles().empty())
            state->deleteProfile(state->profiles().front().id);
    }

    // Clock trace: the first profile is added at 0, the second at 3 h and the third at 29 h. The
    // profile at index 1 of profiles() is then applied, and the clock ends at 29 h 5 min.
    void addProfiles()
    {
        clearProfiles();
        state->addProfile("Deep work");
        scheduler.advance(std::chrono::hours(3));
        state->addProfile("Late night");
        scheduler.advance(std::chrono::hours(26));
        state->addProfile("Calls");
        state->applyProfile(state->profiles()[1].id);
        scheduler.advance(std::chrono::minutes(5));
    }
};

// Every world built stays alive until the program ends. The state and context a page's widget
// refers to therefore outlive the widget, which renderAll deletes after photographing it.
std::vector<std::unique_ptr<World>>& worlds()
{
    static std::vector<std::unique_ptr<World>> all;
    return all;
}

// Builds a fresh world for each page, so no page sees another page's profiles, rules or clock.
World& newWorld()
{
    worlds().push_back(std::make_unique<World>());
    return *worlds().back();
}

// A canvas on the main window's backdrop, laid out and with its deferred refreshes done.
QWidget* onBackdrop(QWidget* canvas)
{
    // The backdrop has no parent, so whoever takes the returned widget owns it, and the canvas
    // with it.
    auto* backdrop = new AppBackdrop;
    auto* layout = new QVBoxLayout(backdrop);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(canvas);
    // One pass of queued events, so work the canvas posted while it was being built is done before
    // the page is photographed.
    QCoreApplication::processEvents();
    return backdrop;
}

} // namespace

void addFeatureCanvasPages(Gallery& gallery)
{
    // The size for most pages; the auto-duck page is taller and the picker smaller.
    const QSize canvasSize(900, 720);

    gallery.add("profiles-empty", [] {
        World& world = newWorld();
        world.clearProfiles();
        return onBackdrop(new ProfilesCanvas(*world.context));
    }, canvasSize);

    gallery.add("profiles-selected", [] {
        World& world = newWorld();
        world.addProfiles();
        auto* canvas = new ProfilesCanvas(*world.context);
        // Selects the profile at index 1, the same one addProfiles applied.
        canvas->select(world.state->profiles()[1].id);
        return onBackdrop(canvas);
    }, canvasSize);

    gallery.add("profiles-editor-dirty", [] {
        World& world = newWorld();
        world.addProfiles();
        auto* canvas = new ProfilesCanvas(*world.context);
        // No save follows these edits on the editor.
        ProfileEditor* editor = canvas->editor();
        editor->setName("Deep work, quieter");
        editor->setGain(1, 0.2);
        editor->toggleMute(2);
        editor->addPicked({ "org.gnome.Podcasts", "Podcasts", "", false });
        return onBackdrop(canvas);
    }, canvasSize);

    gallery.add("auto-duck", [] {
        World& world = newWorld();
        // The rule is changed before the canvas is built, so the canvas reads the changed trigger
        // set from the state. Erasing an id that isn't in the set leaves it unchanged.
        world.state->mutateDuckRule([](DuckRule& rule) {
            rule.triggerBundleIDs.erase("com.apple.FaceTime");
            rule.triggerBundleIDs.insert("com.discordapp.Discord");
        });
        return onBackdrop(new AutoDuckCanvas(*world.context));
    }, QSize(900, 1900));

    gallery.add("focus-idle", [] {
        World& world = newWorld();
        return onBackdrop(new FocusCanvas(*world.context));
    }, canvasSize);

    gallery.add("focus-running", [] {
        World& world = newWorld();
        // The candidates and the focus application are set before the session starts. The clock
        // then moves 563 seconds, that is 9 min 23 s, running every timer due by then.
        world.state->setFocusCandidateBundleIDs({ "org.gnome.Podcasts" });
        world.state->setPomodoroFocusBundleID(std::string("com.spotify.client"));
        world.state->startPomodoroFocus();
        world.scheduler.advance(std::chrono::seconds(9 * 60 + 23));
        return onBackdrop(new FocusCanvas(*world.context));
    }, canvasSize);

    gallery.add("focus-break", [] {
        World& world = newWorld();
        // The break length is set before the session starts. The clock moves 1 s first, running
        // what is due within a second of the skip, then 192 s more, so it ends 193 s (3 min 13 s)
        // after the skip.
        world.state->setPomodoroBreakMinutes(10);
        world.state->startPomodoroFocus();
        world.state->skipPomodoroToBreak();
        world.scheduler.advance(std::chrono::seconds(1));
        world.scheduler.advance(std::chrono::seconds(3 * 60 + 12));
        return onBackdrop(new FocusCanvas(*world.context));
    }, canvasSize);

    gallery.add("app-picker", [] {
        World& world = newWorld();
        // The picker is given two ids and a callback that ignores the chosen application. It is
        // returned bare, not on a backdrop, after one pass of events.
        auto* picker = new AppPicker(*world.context, { "org.mozilla.firefox", "org.gnome.Podcasts" }, [](const InstalledApp&) { });
        QCoreApplication::processEvents();
        return static_cast<QWidget*>(picker);
    }, QSize(480, 480));
}

} // namespace tw::gallery
