#pragma once

// Short builders for the simulated audio system and workspace, so a test's table reads as the
// world it sets up.

#include "Platform/Workspace.h"
#include "Platform/simulated/SimulatedAudioHardware.h"

#include <optional>
#include <string>

namespace tw::test {

inline SimulatedAudioHardware::ProcessDescription process(std::string bundleID, std::int32_t pid = 0, bool output = false,
    bool input = false)
{
    SimulatedAudioHardware::ProcessDescription description;
    description.bundleID = std::move(bundleID);
    description.pid = pid;
    description.runningOutput = output;
    description.runningInput = input;
    return description;
}

inline SimulatedAudioHardware::DeviceDescription device(std::string uid, std::string name,
    std::uint32_t transportType = kAudioDeviceTransportTypeBuiltIn)
{
    SimulatedAudioHardware::DeviceDescription description;
    description.uid = std::move(uid);
    description.name = std::move(name);
    description.transportType = transportType;
    return description;
}

inline RunningApplication runningApp(std::optional<std::string> bundleID, std::optional<std::string> name = std::nullopt)
{
    RunningApplication application;
    application.bundleIdentifier = std::move(bundleID);
    application.localizedName = std::move(name);
    return application;
}

// A fault on every call of `operation` for this object and address (every address when absent).
inline SimulatedAudioHardware::Fault fault(SimulatedAudioHardware::Operation operation, AudioObjectID object,
    std::optional<AudioObjectPropertyAddress> address, OSStatus status = kAudioHardwareUnspecifiedError)
{
    return SimulatedAudioHardware::Fault(operation, status, object, address);
}

// The same for a property in the global scope, main element.
inline SimulatedAudioHardware::Fault fault(SimulatedAudioHardware::Operation operation, AudioObjectID object,
    AudioObjectPropertySelector selector, OSStatus status = kAudioHardwareUnspecifiedError)
{
    return fault(operation, object, globalAddress(selector), status);
}

inline SimulatedAudioHardware::Fault readFault(AudioObjectID object, AudioObjectPropertySelector selector,
    OSStatus status = kAudioHardwareUnspecifiedError)
{
    return fault(SimulatedAudioHardware::Operation::GetPropertyData, object, selector, status);
}

} // namespace tw::test
