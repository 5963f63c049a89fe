#pragma once

#include "Platform/UrlOpener.h"

#include <vector>

namespace tw {

// Records the URLs it is asked to open and answers as told.
//
// Threads: main thread only.
class RecordingUrlOpener final : public UrlOpener {
public:
    bool open(const std::string& url) override
    {
        opened_.push_back(url);
        return answer_;
    }
    void setAnswer(bool opens) { answer_ = opens; }
    const std::vector<std::string>& opened() const { return opened_; }

private:
    bool answer_ = true;
    std::vector<std::string> opened_;
};

} // namespace tw
