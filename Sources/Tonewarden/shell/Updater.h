#pragma once

namespace tw {

// A self-update framework's updater. None exists on this platform (distribution packages
// update the program), so the update action falls back to the download page; the interface
// keeps the place where one would plug in.
class Updater {
public:
    virtual ~Updater() = default;
    // Runs the framework's own check and interface; nothing is awaited.
    virtual void checkForUpdates() = 0;
};

} // namespace tw
