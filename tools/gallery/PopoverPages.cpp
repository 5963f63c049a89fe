// Gallery pages of the status item's popover in its states: idle, several applications live,
// ducking during a call, Whisper Mode and a running sleep timer.
#include "Gallery.h"

#include "Platform/simulated/MemoryDefaults.h"
#include "Platform/simulated/RecordingUrlOpener.h"
#include "Platform/simulated/SimulatedApplicationCatalog.h"
#include "Platform/simulated/SimulatedScriptHost.h"
#include "Platform/simulated/SimulatedWorkspace.h"
#include "Tonewarden/app/PreviewState.h"
#include "Tonewarden/app/ShellRuntime.h"
#include "Tonewarden/shell/CompactTabsList.h"
#include "Tonewarden/shell/MixerPanel.h"

#include <deque>
#include <map>
#include <memory>

namespace tw::gallery {

namespace {

// Time held still: work runs only when drained, and the clocks never move, so a countdown
// reads the same on every run.
class StillTime final : public Executor, public Scheduler, public Clock {
public:
    void post(Executor::Work work) override { posted_.push_back(std::move(work)); }
    Handle after(Duration, Scheduler::Work) override { return ++next_; }
    void cancel(Handle) override { }
    MonotonicTime now() const override { return MonotonicTime {}; }
    WallTime wallNow() const override { return WallTime { std::chrono::seconds(1800000000) }; }
    void sleepFor(Duration) override { }
    void drain()
    {
        while (!posted_.empty()) {
            auto work = std::move(posted_.front());
            posted_.pop_front();
            work();
        }
    }

private:
    std::deque<Executor::Work> posted_;
    Handle next_ = 0;
};

// One world per page: the state, the desktop services and the shell around them. Kept for the
// life of the gallery, since a page's widget is photographed after its builder returns.
struct World {
    StillTime time;
    MemoryDefaults defaults;
    RecordingUrlOpener urls;
    SimulatedWorkspace workspace;
    SimulatedApplicationCatalog catalog;
    SimulatedScriptHost scripts;
    PreviewState preview { time, time, defaults, time };
    ShellRuntime shell { { preview.state(), time, time, defaults, urls, workspace, catalog, scripts, time, true } };

    AppState& state() { return preview.state(); }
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
        world.time.drain();
        auto* view = new MixerPanel(world.shell.environment());
        world.time.drain();
        view->refreshNow();
        if (after)
            after(*view);
        return view;
    };
}

void severalLive(World& world)
{
    world.preview.detect({ app(spotify, "Spotify", 0.8f), app(chrome, "Google Chrome", 0.55f),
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

void addPopoverPages(Gallery& gallery)
{
    gallery.add("popover-idle", panel([](World& world) { world.preview.detect({ app(spotify, "Spotify", 1.0f) }, {}); }));
    gallery.add("popover-several-live", panel(severalLive));
    gallery.add("popover-tabs-expanded", panel(severalLive, [](MixerPanel& view) {
        if (CompactTabsList* tabs = view.tabs(chrome))
            tabs->setExpanded(true);
        view.adjustSize();
    }));
    gallery.add("popover-ducking", panel([](World& world) {
        world.preview.detect({ app(zoom, "Zoom", 1.0f), app(spotify, "Spotify", 0.8f) }, { zoom, spotify }, { zoom });
    }));
    gallery.add("popover-ducking-call-only", panel([](World& world) {
        world.preview.detect({ app(zoom, "Zoom", 1.0f) }, { zoom }, { zoom });
    }));
    gallery.add("popover-whisper", panel([](World& world) {
        severalLive(world);
        world.state().toggleWhisperMode();
    }));
    gallery.add("popover-sleep-timer", panel([](World& world) {
        world.preview.detect({ app(spotify, "Spotify", 0.8f) }, { spotify });
        world.state().addProfile("Evening & Chill");
        world.state().applyProfile(world.state().profiles().back().id);
        world.state().startSleepTimer(30);
    }));
}

} // namespace tw::gallery
