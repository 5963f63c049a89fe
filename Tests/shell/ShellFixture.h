#pragma once

#include "state/AppStateFixture.h"

#include "Platform/simulated/RecordingUrlOpener.h"
#include "Platform/simulated/SimulatedApplicationCatalog.h"
#include "Platform/simulated/SimulatedWorkspace.h"
#include "Tonewarden/integrations/AppDirectory.h"
#include "Tonewarden/integrations/BrowserTabActivator.h"
#include "Tonewarden/design/AnimationClock.h"
#include "Tonewarden/shell/InterfaceFlags.h"
#include "Tonewarden/shell/LatestVersion.h"
#include "Tonewarden/shell/ProductLinks.h"
#include "Tonewarden/shell/ShellEnvironment.h"
#include "Tonewarden/shell/ShellNotifications.h"
#include "Tonewarden/design/Transition.h"

#include <QString>

#include <mutex>

namespace tw::test {

// Records every script it is asked to run; none can be made.
class RecordingScriptHost final : public ScriptHost {
public:
    bool isAvailable() const override { return true; }
    std::optional<ScriptResult> run(const std::string& source) override
    {
        std::lock_guard lock(mutex_);
        scripts.push_back(source);
        return ScriptResult {};
    }
    std::vector<std::string> scripts;

private:
    std::mutex mutex_;
};

// An AppState over fakes (see AppStateFixture.h) and the shell's environment around it: the
// desktop services views may call, the interface flags in the same defaults, and recorders of
// the windows opened and of quitting. The main executor and the scheduler are virtual: turn()
// runs the coalesced refreshes.
struct ShellTest : AppStateTest {
    SimulatedWorkspace workspace;
    SimulatedApplicationCatalog catalog;
    AppDirectory directory { workspace, catalog };
    RecordingScriptHost scripts;
    ManualExecutor tabBackground;
    BrowserTabActivator activator { scripts, tabBackground };
    InterfaceFlags flags { defaults };
    LatestVersion latestVersion;
    ProductLinks links { defaults };
    RecordingUrlOpener urls;
    ShellNotifications notifications;
    std::vector<QString> openedWindows;
    int quits = 0;
    std::unique_ptr<ShellEnvironment> env;

    ShellTest()
    {
        Transition::setEnabled(false);
        AnimationClock::shared().freeze(800000000.0);
    }

    ShellEnvironment& environment()
    {
        if (!state)
            make();
        if (!env) {
            env = std::make_unique<ShellEnvironment>(ShellEnvironment { *state, scheduler.main(), scheduler, flags,
                latestVersion, links, urls, directory, activator, notifications,
                [this](const QString& id) { openedWindows.push_back(id); }, [this] { ++quits; } });
        }
        return *env;
    }

    // Starts without the profiles a fresh settings store has.
    void removeProfiles()
    {
        while (!state->profiles().empty())
            state->deleteProfile(state->profiles().front().id);
    }

    // One main-loop turn: posted work (refreshes) and what falls due now.
    void turn() { scheduler.runDue(); }

    static AudioOutputDevice device(std::string uid, std::string name, AudioObjectID id, bool isDefault = false)
    {
        return AudioOutputDevice { std::move(uid), std::move(name), id, isDefault };
    }

    static BrowserTab tab(std::string browser, int window, int number, std::string title, std::string url,
        bool active = false)
    {
        std::string id = browser + ":w" + std::to_string(window) + ":t" + std::to_string(number);
        return BrowserTab { id, browser, std::move(title), std::move(url), active };
    }
};

} // namespace tw::test
