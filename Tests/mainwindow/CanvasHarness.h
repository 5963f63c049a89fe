#pragma once

#include "MainWindowFixture.h"

#include "Tonewarden/mainwindow/MainCanvas.h"
#include "Tonewarden/mainwindow/MainWindow.h"

#include <QApplication>

#include <memory>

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

// The canvas fixture with the main window shown and active on one section, for the keyboard.
struct WindowCanvasTest : CanvasTest {
    // The section's canvas.
    QWidget* open(MainWindowSection section)
    {
        if (!context)
            makeContext();
        window = std::make_unique<MainWindow>(*context);
        window->setSection(section);
        window->resize(MainWindow::minimumWidth, 900);
        window->show();
        QApplication::setActiveWindow(window.get());
        turns();
        return window->canvas()->canvas();
    }

    static void turns()
    {
        for (int turn = 0; turn < 8; ++turn)
            QCoreApplication::processEvents();
    }

    std::unique_ptr<MainWindow> window;
};

} // namespace tw::test
