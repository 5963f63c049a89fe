// Gallery pages of the status item's popover in its states: idle, several applications live,
// ducking during a call, Whisper Mode and a running sleep timer.
#include "Gallery.h"

#include "Tonewarden/app/AppRuntime.h"
#include "Tonewarden/app/PlatformServices.h"
#include "Tonewarden/app/ShellRuntime.h"
#include "Tonewarden/shell/CompactTabsList.h"
#include "Tonewarden/shell/MixerPanel.h"
#include "Tonewarden/shell/StatusBarController.h"

#include <QMenu>

#include <deque>
#include <map>
#include <memory>

namespace tw::gallery {

namespace {

// Time held still: posted work runs only when drained, timers never fire and the clocks never
// move, so a countdown reads the same on every run.
class StillExecutor final : public Executor {
public:
    void post(Work work) override { posted_.push_back(std::move(work)); }
    void drain()
    {
        while (!posted_.empty()) {
            auto work = std::move(posted_.front());
            posted_.pop_front();
            work();
        }
    }

private:
    std::deque<Work> posted_;
};

constexpr WallTime stillWallTime { std::chrono::seconds(1800000000) };

class StillScheduler final : public Scheduler {
public:
    Handle after(Duration, Work) override { return ++next_; }
    void cancel(Handle) override { }
    MonotonicTime now() const override { return MonotonicTime {}; }
    WallTime wallNow() const override { return stillWallTime; }

private:
    Handle next_ = 0;
};

class StillClock final : public Clock {
public:
    MonotonicTime now() const override { return MonotonicTime {}; }
    WallTime wallNow() const override { return stillWallTime; }
    void sleepFor(Duration) override { }
};

// One world per page: the simulated platform, the state over it with its streams off (the
// page sets the lists), and the shell. Kept for the life of the gallery, since a page's
// widget is photographed after its builder returns.
struct World {
    World()
        : main(new StillExecutor)
        , platform(makeSimulatedPlatform(std::unique_ptr<Executor>(main), std::make_unique<StillScheduler>(),
              std::make_unique<StillClock>()))
        , runtime(platform, AppRuntime::Options { false })
        , shell(runtime)
    {
    }

    AppState& state() { return runtime.state(); }
    void detect(const std::vector<AudioApp>& apps, const std::set<std::string>& live,
        const std::set<std::string>& microphone = {})
    {
        AudioAppDetector::DetectionResult result;
        result.apps = apps;
        result.liveBundleIDs = live;
        result.micBundleIDs = microphone;
        state().onDetection(result);
    }

    StillExecutor* main;
    PlatformServices platform;
    AppRuntime runtime;
    ShellRuntime shell;
};

World& newWorld()
{
    static std::deque<std::unique_ptr<World>> worlds;
    worlds.push_back(std::make_unique<World>());
    return *worlds.back();
}

AudioApp app(const char* id, const char* name, float gain, bool muted = false,
    std::optional<std::string> route = std::nullopt)
{
    return AudioApp(id, name, gain, muted, std::move(route));
}

const char* spotify = "com.spotify.client";
const char* chrome = "com.google.Chrome";
const char* zoom = "us.zoom.xos";
const char* music = "org.gnome.Music";

void devices(World& world)
{
    world.state().onDevices({ { "speakers", "Built-in Speakers", 40, true }, { "usb", "USB Headset", 41, false } });
}

// The panel of a world once its refreshes ran; `prepare` sets the state up first.
Gallery::Build panel(std::function<void(World&)> prepare, std::function<void(MixerPanel&)> after = {})
{
    return [prepare, after]() -> QWidget* {
        World& world = newWorld();
        devices(world);
        prepare(world);
        world.main->drain();
        auto* view = new MixerPanel(world.shell.environment());
        world.main->drain();
        view->refreshNow();
        if (after)
            after(*view);
        return view;
    };
}

void severalLive(World& world)
{
    world.detect({ app(spotify, "Spotify", 0.8f), app(chrome, "Google Chrome", 0.55f),
                             app(music, "Music", 0.3f, true), app("org.videolan.VLC", "VLC", 1.0f) },
        { spotify, chrome, music });
    world.state().setRouting(std::string("usb"), chrome);
    BrowserTabMap tabs;
    tabs[chrome] = {
        { std::string(chrome) + ":w1:t1", chrome, "Lo-fi beats to work to", "https://www.youtube.com/watch", true },
        { std::string(chrome) + ":w1:t2", chrome, "Release notes", "https://example.org/notes", false },
        { std::string(chrome) + ":w1:t3", chrome, "Inbox (3)", "https://mail.example.com", false },
    };
    world.state().onTabs(tabs);
}

} // namespace

QImage statusMenu(const QPalette& palette, bool whisperMode)
{
    World& world = newWorld();
    if (whisperMode)
        world.state().toggleWhisperMode();
    world.main->drain();
    StatusBarController controller(world.shell.environment(), false);
    QMenu* menu = controller.rightClickMenu();
    menu->setPalette(palette);
    menu->adjustSize();
    return menu->grab().toImage();
}

void addPopoverPages(Gallery& gallery)
{
    gallery.add("popover-idle", panel([](World& world) { world.detect({ app(spotify, "Spotify", 1.0f) }, {}); }));
    gallery.add("popover-several-live", panel(severalLive));
    gallery.add("popover-tabs-expanded", panel(severalLive, [](MixerPanel& view) {
        if (CompactTabsList* tabs = view.tabs(chrome))
            tabs->setExpanded(true);
        view.adjustSize();
    }));
    gallery.add("popover-ducking", panel([](World& world) {
        world.state().mutateDuckRule([](DuckRule& rule) { rule.fadeMillis = 0; }); // held still: show the ducked level
        world.detect({ app(zoom, "Zoom", 1.0f), app(spotify, "Spotify", 0.8f) }, { zoom, spotify }, { zoom });
    }));
    gallery.add("popover-ducking-call-only", panel([](World& world) {
        world.detect({ app(zoom, "Zoom", 1.0f) }, { zoom }, { zoom });
    }));
    gallery.add("popover-whisper", panel([](World& world) {
        severalLive(world);
        world.state().toggleWhisperMode();
    }));
    gallery.add("popover-sleep-timer", panel([](World& world) {
        world.detect({ app(spotify, "Spotify", 0.8f) }, { spotify });
        world.state().addProfile("Evening & Chill");
        world.state().applyProfile(world.state().profiles().back().id);
        world.state().startSleepTimer(30);
    }));
}

} // namespace tw::gallery
