#pragma once

#include "Platform/ScriptHost.h"

namespace tw {

// Linux desktops have no host that scripts browsers, so no script can be made: browsers show
// no tabs here.
//
// Threads: thread-safe (it holds nothing).
class LinuxScriptHost final : public ScriptHost {
public:
    bool isAvailable() const override { return false; }
    std::optional<ScriptResult> run(const std::string&) override { return std::nullopt; }
};

} // namespace tw
