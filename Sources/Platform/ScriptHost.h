#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tw {

// What a failed script reports, shaped like the scripting host's error dictionary: its message
// and number entries when they have the expected types, and the whole error as text.
struct ScriptError {
    std::optional<std::string> message; // the error message entry, when it is text
    std::optional<std::int64_t> number; // the error number entry, when it is an integer
    std::string description; // the whole error, for when there is no message
    bool operator==(const ScriptError&) const = default;
};

// The outcome of running one script: its result as text (absent when the result has no text
// form), or an error.
struct ScriptResult {
    std::optional<std::string> stringValue;
    std::optional<ScriptError> error;
    bool operator==(const ScriptResult&) const = default;
};

// Runs scripts that talk to other applications (browsers). Some systems have no such host:
// isAvailable() says so once, and run() then never makes a script.
//
// Threads: thread-safe; run() is synchronous and may be called from several threads at once
// (tab listing on the poll thread, tab activation on background threads).
class ScriptHost {
public:
    virtual ~ScriptHost() = default;
    virtual bool isAvailable() const = 0;
    // Makes a script from the source and runs it. Absent when no script could be made of it.
    virtual std::optional<ScriptResult> run(const std::string& source) = 0;
};

} // namespace tw
