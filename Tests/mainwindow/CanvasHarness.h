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

#include <QCoreApplication>

namespace tw::test {

// A main-window context over the state's fakes, an in-memory desktop (running applications
// and installed entries) and a background executor the test drains by hand.
struct CanvasTest : AppStateTest {
    SimulatedWorkspace workspace;
    SimulatedApplicationCatalog catalog;
    AppDirectory directory { workspace, catalog };
    SimulatedPermissionBackend permissionBackend;
    RecordingUrlOpener urls;
    MemoryLoginItems loginItems;
    ManualExecutor scans; // the picker's installed-applications scan
    std::unique_ptr<PermissionMonitor> permissions;
    std::unique_ptr<MainWindowContext> context;

    MainWindowContext& makeContext()
    {
        if (!state)
            make();
        permissions = std::make_unique<PermissionMonitor>(permissionBackend, urls, scheduler.main(), scheduler);
        context = std::make_unique<MainWindowContext>(MainWindowContext { *state, directory, workspace, mediaKey,
            *permissions, loginItems, urls, scheduler.main(), scans, {}, {} });
        return *context;
    }

    // Runs what the views deferred to the next turn of the event loop.
    static void settle()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // Finishes the background scan and hands its result to the main thread.
    void finishScans()
    {
        scans.drain();
        scheduler.main().drain();
    }

    void launch(const std::string& id, const std::string& name)
    {
        workspace.launch(SimulatedWorkspace::app(id, name));
    }

    void install(const std::string& id, const std::string& name)
    {
        const std::string path = "/usr/share/applications/" + id + ".desktop";
        catalog.addDirectory("/usr/share/applications/" + id, { ApplicationEntry { id, path, name, name, std::nullopt, false } });
        workspace.setLocation(id, path);
    }
};

} // namespace tw::test
