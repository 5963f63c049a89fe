/*
 * Gives the main window's tests one base: MainWindowTest extends AppStateTest with a simulated
 * workspace and application catalog, permission backend, login items, a URL recorder and a
 * FakeShell, and makeContext bundles them with the model into the MainWindowContext that views
 * take by reference. FakeShell keeps its state in plain fields and hands out a ShellLink whose
 * callbacks read and write those fields, so a test changes a field and the view sees it on its
 * next call. The constructor turns transitions off and freezes the animation clock before any view
 * exists, and settle lets queued refreshes run before a test checks the result.
 */
#pragma once

#include <nlohmann/json.hpp>

#include "../state/AppStateFixture.h"

#include "Platform/simulated/MemoryLoginItems.h"
#include "Platform/simulated/RecordingUrlOpener.h"
#include "Platform/simulated/SimulatedApplicationCatalog.h"
#include "Platform/simulated/SimulatedPermissionBackend.h"
#include "Platform/simulated/SimulatedWorkspace.h"
#include "Tonewarden/integrations/AppDirectory.h"
#include "Tonewarden/integrations/PermissionMonitor.h"
#include "Tonewarden/mainwindow/MainWindowContext.h"
#include "Tonewarden/design/AnimationClock.h"
#include "Tonewarden/design/Transition.h"

#include <QCoreApplication>
#include <QPointer>

#include <map>

// GoogleTest finds PrintTo by argument-dependent lookup, so it must sit in Qt's namespace for
// failed QString comparisons to print the text in quotes instead of the default byte dump.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace tw::test {

// The shell's side of the main window, in memory: interface flags, the latest version with
// its listeners, update checks and the product's addresses.
struct FakeShell {
    // A key missing from this map reads as on; see link().
    std::map<std::string, bool> flags;
    // Counts every setFlag call, including writes of the value a flag already has.
    int flagWrites = 0;
    std::optional<std::string> latest;
    int updateChecks = 0;
    std::string webPage = "https://tonewarden.example";
    std::string feedbackAddress = "feedback@tonewarden.example";
    // Each receiver is held as a QPointer, so setLatest skips receivers already destroyed; entries
    // are never removed.
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> listeners;

    // Stores the version before calling anyone, so each listener that reads latestVersion gets the
    // new value; listeners run even when the version did not change.
    void setLatest(std::optional<std::string> version)
    {
        latest = std::move(version);
        for (auto& [receiver, changed] : listeners)
            if (receiver)
                changed();
    }

    // Every callback captures this, so the link must not outlive the shell; in MainWindowTest the
    // context that holds it is declared after the shell and is destroyed first.
    ShellLink link()
    {
        ShellLink link;
        link.flag = [this](const std::string& key) {
            auto found = flags.find(key);
            // A flag never written defaults to true, so features behind flags are on unless a test
            // turns them off.
            return found == flags.end() ? true : found->second;
        };
        link.setFlag = [this](const std::string& key, bool on) {
            flags[key] = on;
            ++flagWrites;
        };
        link.latestVersion = [this] { return latest; };
        // Returns an empty connection, so the registration cannot be disconnected through it; the
        // QPointer alone ends a listener's effect.
        link.onLatestVersionChanged = [this](QObject* receiver, std::function<void()> changed) {
            listeners.emplace_back(receiver, std::move(changed));
            return QMetaObject::Connection();
        };
        link.checkForUpdates = [this] { ++updateChecks; };
        link.webPage = [this] { return webPage; };
        link.feedbackAddress = [this] { return feedbackAddress; };
        return link;
    }
};

// An AppState over fakes plus the desktop services the main window's views use.
struct MainWindowTest : AppStateTest {
    SimulatedWorkspace workspace;
    SimulatedApplicationCatalog catalog;
    AppDirectory directory { workspace, catalog };
    SimulatedPermissionBackend permissionBackend;
    RecordingUrlOpener urls;
    PermissionMonitor permissions { permissionBackend, urls, scheduler.main(), scheduler };
    MemoryLoginItems loginItems;
    FakeShell shell;
    AppVersionInfo version { "1.0.0", "1" };
    // Declared after every service it refers to, so it is destroyed before any of them.
    std::unique_ptr<MainWindowContext> context;

    MainWindowTest()
    {
        // With transitions off and the clock frozen at a fixed time, views show their end state at
        // once and nothing depends on wall time.
        Transition::setEnabled(false);
        AnimationClock::shared().freeze(800000000.0);
    }

    MainWindowContext& makeContext()
    {
        // Builds the model on first use only, so a test may call make() itself beforehand and keep
        // that model.
        if (!state)
            make();
        // Each call builds a fresh context with a new link from the shell, replacing the one held
        // before.
        context = std::make_unique<MainWindowContext>(MainWindowContext { *state, directory, workspace, mediaKey,
            permissions, loginItems, urls, scheduler.main(), background, shell.link(), version });
        return *context;
    }

    // Lets the views' coalesced refreshes run.
    static void settle()
    {
        // Two turns, so a refresh posted while the first turn's events are handled also runs
        // before the test checks.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    static AudioOutputDevice device(std::string uid, std::string name, bool isDefault = false, AudioObjectID id = 0)
    {
        // Without an explicit id, devices get increasing ids starting at 100, shared by every test
        // in the process: the first call gives 100, the next 101. A nonzero id is used as given,
        // so 0 means "assign one".
        static AudioObjectID next = 100;
        return AudioOutputDevice { std::move(uid), std::move(name), id ? id : next++, isDefault };
    }
};

} // namespace tw::test
