#pragma once

#include "Platform/simulated/SimulatedAudioHardware.h"
#include "Platform/simulated/SimulatedWorkspace.h"

#include <array>

namespace tw {

// The world the application runs in when there is no audio server: three outputs, a
// microphone, and applications whose identifiers the product's default lists know, so the
// mixer, the device menus and auto-duck all have something to do.
//
// - "Built-in Audio Analog Stereo" (built in, the default output, a main volume),
//   "WH-1000XM4" (a Bluetooth headset, volume per channel only), an HDMI output (no volume),
//   and an input-only built-in microphone.
// - A music player (com.spotify.client) playing a 440 Hz sine at 0.5; a browser
//   (com.google.Chrome) whose two renderer helpers hold audio clients, one playing 660 Hz at
//   0.3; a call application (us.zoom.xos) that plays and takes the microphone from second 20
//   to second 40 of every minute of audio time; a hidden system daemon (com.apple.CoreSpeech)
//   that listens to the microphone.
// - The workspace runs the three applications (and a file manager that plays nothing); the
//   daemon has no running application.
struct DemoWorld {
    static constexpr const char* builtInOutputUID = "alsa_output.pci-0000_00_1f.3.analog-stereo";
    static constexpr const char* builtInOutputName = "Built-in Audio Analog Stereo";
    static constexpr const char* headsetUID = "bluez_output.38_18_4C_0A_52_7E.1";
    static constexpr const char* headsetName = "WH-1000XM4";
    static constexpr const char* hdmiUID = "alsa_output.pci-0000_00_1f.3.hdmi-stereo";
    static constexpr const char* hdmiName = "Built-in Audio Digital Stereo (HDMI)";
    static constexpr const char* microphoneUID = "alsa_input.pci-0000_00_1f.3.analog-stereo";
    static constexpr const char* microphoneName = "Built-in Microphone";

    static constexpr const char* musicBundleID = "com.spotify.client";
    static constexpr const char* browserBundleID = "com.google.Chrome";
    static constexpr const char* browserRendererBundleID = "com.google.Chrome.helper.Renderer";
    static constexpr const char* callBundleID = "us.zoom.xos";
    static constexpr const char* daemonBundleID = "com.apple.CoreSpeech";

    AudioObjectID builtInOutput = 0;
    AudioObjectID headset = 0;
    AudioObjectID hdmi = 0;
    AudioObjectID microphone = 0;

    AudioObjectID music = 0;
    AudioObjectID browser = 0;
    std::array<AudioObjectID, 2> browserRenderers {}; // the first one plays
    AudioObjectID call = 0;
    AudioObjectID daemon = 0;

    // Adds the devices and processes to `hardware` and the running applications to
    // `workspace`, and makes the built-in output the default. Call on a fresh hardware.
    static DemoWorld install(SimulatedAudioHardware& hardware, SimulatedWorkspace& workspace);
};

} // namespace tw
