#pragma once

#include <string>

namespace tw {

// Opens web pages, mail links and the like with the desktop. Schemes the desktop cannot serve
// are refused (with a log line by the implementation); false then.
//
// Threads: main thread.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual bool open(const std::string& url) = 0;
};

} // namespace tw
