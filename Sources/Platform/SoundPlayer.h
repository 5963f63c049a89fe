#pragma once

#include <string>

namespace tw {

// Plays a named system sound ("Glass", "Hero"). A name the desktop has no sound for plays
// nothing. Main thread; never blocks on the sound.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void play(const std::string& name) = 0;
};

} // namespace tw
