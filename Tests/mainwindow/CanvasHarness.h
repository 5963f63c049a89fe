#pragma once

#include "MainWindowFixture.h"

namespace tw::test {

// The main-window fixture with an in-memory desktop the picker lists (running applications
// and installed entries) and its background scan run by hand.
struct CanvasTest : MainWindowTest {
    // Finishes the picker's background scan and hands its result to the main thread.
    void finishScans()
    {
        background.drain();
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
