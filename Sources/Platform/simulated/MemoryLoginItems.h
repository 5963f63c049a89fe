#pragma once

#include "Platform/LoginItems.h"

namespace tw {

// A login item kept in memory; a test can make the next changes fail.
class MemoryLoginItems final : public LoginItems {
public:
    Status status() const override { return enabled_ ? Status::Enabled : Status::NotRegistered; }
    bool registerMainApp(std::string& error) override { return change(true, error); }
    bool unregisterMainApp(std::string& error) override { return change(false, error); }

    void setFailure(std::string reason) { failure_ = std::move(reason); }
    void setEnabled(bool enabled) { enabled_ = enabled; }

private:
    bool change(bool enabled, std::string& error)
    {
        if (!failure_.empty()) {
            error = failure_;
            return false;
        }
        enabled_ = enabled;
        return true;
    }

    bool enabled_ = false;
    std::string failure_;
};

} // namespace tw
