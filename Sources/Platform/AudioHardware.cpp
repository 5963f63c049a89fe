/*
 * Defines the out-of-line parts of the audio hardware layer: the per-thread IO cycle time, the
 * printable form of four-character codes, and shortcuts for a float stream format and a stereo tap
 * description.
 */
#include "Platform/AudioHardware.h"

namespace tw {

thread_local constinit std::int64_t detail::ioCycleNanoseconds = 0;

std::string fourCharCodeText(std::uint32_t code)
{
    std::string text = "'";
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = char((code >> shift) & 0xFF);
        // Any byte outside printable ASCII, including a high byte that reads negative as char,
        // prints the whole code as its signed decimal, so 0 gives "0".
        if (c < 0x20 || c > 0x7E)
            return std::to_string(std::int32_t(code));
        text += c;
    }
    return text + "'";
}

AudioStreamBasicDescription AudioStreamBasicDescription::float32(double sampleRate, std::uint32_t channels)
{
    AudioStreamBasicDescription format;
    format.sampleRate = sampleRate;
    format.formatID = kAudioFormatLinearPCM;
    format.formatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    // Four bytes per sample: stereo gives 8-byte frames, and with one frame per packet the packet
    // size matches.
    format.bytesPerPacket = 4 * channels;
    format.framesPerPacket = 1;
    format.bytesPerFrame = 4 * channels;
    format.channelsPerFrame = channels;
    format.bitsPerChannel = 32;
    return format;
}

TapDescription TapDescription::stereoMixdownOfProcesses(std::vector<AudioObjectID> processes)
{
    TapDescription description;
    description.uuid = Uuid::random();
    description.processes = std::move(processes);
    description.isExclusive = false;
    description.isMixdown = true;
    description.isMono = false;
    return description;
}

} // namespace tw
