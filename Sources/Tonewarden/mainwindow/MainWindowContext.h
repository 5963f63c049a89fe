#pragma once

#include "Platform/Executor.h"
#include "Platform/LoginItems.h"
#include "Platform/UrlOpener.h"
#include "Platform/Workspace.h"
#include "Tonewarden/integrations/BrowserTab.h"

#include <QMetaObject>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QObject;
class QWidget;

namespace tw {

class AppDirectory;
class AppState;
class MediaKey;
class PermissionMonitor;

// What the main window asks of the application shell: the two interface flags, the latest
// known version, the update operation and the product's addresses. The shell fills these in;
// tests and the gallery give stand-ins.
//
// Threads: main thread only; every callback is called and calls back on it.
struct ShellLink {
    // The interface flag keys; both flags are on until the user turns them off.
    static constexpr const char* scrollOverRowAdjustsVolume = "scrollOverRowAdjustsVolume";
    static constexpr const char* showDuckBanner = "showDuckBanner";

    // Reads and writes an interface flag; a write reaches every view that follows the flag
    // (the popover, the application cards) at once.
    std::function<bool(const std::string& key)> flag;
    std::function<void(const std::string& key, bool on)> setFlag;

    // The latest version known to be available; nullopt while none is known.
    std::function<std::optional<std::string>()> latestVersion;
    // Calls `changed` after every change of latestVersion for as long as `receiver` lives.
    std::function<QMetaObject::Connection(QObject* receiver, std::function<void()> changed)>
        onLatestVersionChanged;
    // The one update operation (the status menu's update item runs it too).
    std::function<void()> checkForUpdates;

    // The product's web page address and the feedback mail address (settings).
    std::function<std::string()> webPage;
    std::function<std::string()> feedbackAddress;

    // The expandable list of a browser's open tabs shown under its card: built collapsed, then
    // handed each new tab list in place (so an expanded list stays expanded). Without these
    // the cards show no tab lists.
    std::function<QWidget*(const std::string& browserBundleID, const std::string& browserName, QWidget* parent)>
        makeBrowserTabsList;
    std::function<void(QWidget* list, const std::vector<BrowserTab>& tabs)> setBrowserTabs;

    // The audio runs on the simulated system (no sound server answered): the sidebar says so,
    // so the demo applications are never taken for the user's own.
    bool simulatedAudio = false;
};

// The running build's version parts as shown in the preferences; a part that is not known is
// absent.
struct AppVersionInfo {
    std::optional<std::string> shortVersion; // e.g. "1.4.2"
    std::optional<std::string> build; // e.g. "37"
};

// Everything the main window's canvases read and call, handed down from the composition root
// by reference. Views change the system only through AppState and these desktop services.
// Everything referenced must outlive the window.
//
// Threads: main thread only.
struct MainWindowContext {
    AppState& state;
    // Names and icons of applications known only by bundle ID; running and installed lists.
    const AppDirectory& directory;
    // The running applications (the cards' and activity rows' icons).
    const Workspace& workspace;
    MediaKey& mediaKey;
    PermissionMonitor& permissions;
    LoginItems& loginItems;
    UrlOpener& urlOpener;
    // The main thread's executor and one for slow work (the picker's installed-apps scan).
    Executor& main;
    Executor& background;
    ShellLink shell;
    AppVersionInfo version;
};

} // namespace tw
