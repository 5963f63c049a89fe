#pragma once

#include "Platform/Logger.h"
#include "Platform/UrlOpener.h"

namespace tw {

// Opens web pages and mail links with the desktop's handlers (https, http and mailto only).
// Other schemes, such as links into another system's settings panes, are refused with a log
// line.
//
// Threads: main thread only; needs a QGuiApplication.
class LinuxUrlOpener final : public UrlOpener {
public:
    explicit LinuxUrlOpener(LogSink* logSink = nullptr);
    bool open(const std::string& url) override;

    // Whether open() would hand the URL to the desktop.
    static bool isOpenable(const std::string& url);

private:
    Logger logger_;
};

} // namespace tw
