/*
 * Gives googletest readable failure messages for browser tabs, installed applications and
 * now-playing tracks. googletest finds these PrintTo overloads in namespace tw by
 * argument-dependent lookup. Each one prints the value as one braced line, with its text fields
 * quoted and its flags added as words.
 */
#pragma once

// Readable test failure messages for the desktop-integration values.
#include "Tonewarden/integrations/BrowserTab.h"
#include "Tonewarden/integrations/InstalledApp.h"
#include "Tonewarden/integrations/NowPlayingTrack.h"

#include <optional>
#include <ostream>

namespace tw {

namespace printing {
    // Writes ", name: " and then the value in quotes, or "none" when the optional is empty. T must
    // have an operator<<.
    template <class T>
    void optional(std::ostream* out, const char* name, const std::optional<T>& value)
    {
        *out << ", " << name << ": ";
        if (value)
            *out << '"' << *value << '"';
        else
            *out << "none";
    }
}

inline void PrintTo(const BrowserTab& tab, std::ostream* out)
{
    *out << "{" << tab.id << " \"" << tab.title << "\" \"" << tab.urlString << "\"" << (tab.isActive ? " active" : "")
         << "}";
}

inline void PrintTo(const InstalledApp& app, std::ostream* out)
{
    *out << "{" << app.bundleID << " \"" << app.name << "\" " << app.bundlePath << (app.isRunning ? " running" : "") << "}";
}

inline void PrintTo(const NowPlayingTrack& track, std::ostream* out)
{
    *out << "{title: \"" << track.title << '"';
    printing::optional(out, "artist", track.artist);
    printing::optional(out, "album", track.album);
    printing::optional(out, "source", track.sourceBundleID);
    *out << (track.isPlaying ? ", playing" : ", not playing");
    // The numeric times also go through this helper, so they are printed in quotes as well.
    printing::optional(out, "elapsed", track.elapsedTime);
    printing::optional(out, "duration", track.totalDuration);
    *out << "}";
}

} // namespace tw
