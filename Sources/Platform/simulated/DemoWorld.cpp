/*
 * Fills the simulated hardware with the demo devices and audio processes and the simulated
 * workspace with the matching running applications, keeping the object IDs the hardware returns in
 * a DemoWorld. The helpers build description structs whose other fields keep their defaults. The
 * process IDs given to the workspace applications repeat those of the audio processes, which lines
 * each application up with its audio.
 */
#include "Platform/simulated/DemoWorld.h"

namespace tw {

namespace {
    using Hardware = SimulatedAudioHardware;
    using namespace std::chrono_literals;

    Hardware::DeviceDescription output(std::string uid, std::string name, std::uint32_t transport)
    {
        Hardware::DeviceDescription description;
        description.uid = std::move(uid);
        description.name = std::move(name);
        description.transportType = transport;
        return description;
    }

    // runningOutput is set exactly when the signal has a nonzero amplitude, so a default Signal
    // makes a silent process such as the browser, the second renderer or the daemon.
    Hardware::ProcessDescription process(std::string bundleID, std::int32_t pid, Hardware::Signal signal = {})
    {
        Hardware::ProcessDescription description;
        description.bundleID = std::move(bundleID);
        description.pid = pid;
        description.runningOutput = signal.amplitude != 0;
        description.signal = signal;
        return description;
    }

    // A running application and its desktop entry.
    void launch(SimulatedWorkspace& workspace, std::string bundleID, std::string name, std::int32_t pid,
        std::string desktopEntry, std::string icon)
    {
        // One desktop-entry path under /usr/share/applications is given both to the application
        // and, through setLocation, as the bundle's location.
        auto location = "/usr/share/applications/" + desktopEntry;
        auto app = SimulatedWorkspace::app(bundleID, std::move(name), pid, location);
        app.icon = IconRef { std::move(icon), {} };
        workspace.launch(std::move(app));
        workspace.setLocation(bundleID, location);
    }
}

DemoWorld DemoWorld::install(SimulatedAudioHardware& hardware, SimulatedWorkspace& workspace)
{
    DemoWorld world;

    auto builtIn = output(builtInOutputUID, builtInOutputName, kAudioDeviceTransportTypeBuiltIn);
    // Element 0 gives the built-in output its main volume; the headset below sets only elements 1
    // and 2, its per-channel volumes.
    builtIn.volume[0] = { true, true, 0.6f };
    world.builtInOutput = hardware.addDevice(builtIn);

    auto headset = output(headsetUID, headsetName, kAudioDeviceTransportTypeBluetooth);
    headset.volume[1] = { true, true, 0.5f };
    headset.volume[2] = { true, true, 0.5f };
    world.headset = hardware.addDevice(headset);

    world.hdmi = hardware.addDevice(output(hdmiUID, hdmiName, kAudioDeviceTransportTypeHDMI));

    auto microphone = output(microphoneUID, microphoneName, kAudioDeviceTransportTypeBuiltIn);
    // The microphone reuses the output helper, then turns itself into an input-only device.
    microphone.outputStreams = 0;
    microphone.inputStreams = 1;
    world.microphone = hardware.addDevice(microphone);

    // The default can be set only after the device exists in the hardware.
    hardware.setDefaultOutputDevice(world.builtInOutput);

    world.music = hardware.addProcess(process(musicBundleID, 4211, Hardware::Signal::sine(0.5f, 440)));
    world.browser = hardware.addProcess(process(browserBundleID, 3120));
    world.browserRenderers[0]
        = hardware.addProcess(process(browserRendererBundleID, 3188, Hardware::Signal::sine(0.3f, 660)));
    world.browserRenderers[1] = hardware.addProcess(process(browserRendererBundleID, 3190));

    auto call = process(callBundleID, 5022, Hardware::Signal::sine(0.4f, 220));
    call.runningInput = true;
    // A 60-second cycle in which the call is active from second 20 for 20 seconds, as the header
    // describes.
    call.schedule = Hardware::Schedule { 60s, 20s, 20s };
    world.call = hardware.addProcess(call);

    auto daemon = process(daemonBundleID, 402);
    daemon.runningInput = true;
    world.daemon = hardware.addProcess(daemon);

    // The file manager's pid 2870 has no audio process, and the daemon gets no application here.
    launch(workspace, "org.gnome.Nautilus", "Files", 2870, "org.gnome.Nautilus.desktop", "org.gnome.Nautilus");
    launch(workspace, browserBundleID, "Google Chrome", 3120, "google-chrome.desktop", "google-chrome");
    launch(workspace, musicBundleID, "Spotify", 4211, "spotify.desktop", "spotify-client");
    launch(workspace, callBundleID, "Zoom", 5022, "Zoom.desktop", "Zoom");
    return world;
}

} // namespace tw
