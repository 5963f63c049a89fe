#pragma once

#include "Platform/LoginItems.h"

#include <optional>
#include <string>

namespace tw {

// The login item as an XDG autostart entry, $XDG_CONFIG_HOME/autostart/app.tonewarden.desktop,
// whose Exec= starts the running binary: by name when it is the installed program, by its full
// path when it runs from somewhere else (a build tree). Main thread.
class XdgAutostartLoginItems final : public LoginItems {
public:
    // `entryPath` empty: the standard location; `executable` empty: this process's binary;
    // `searchPath` absent: this process's $PATH.
    explicit XdgAutostartLoginItems(std::string entryPath = {}, std::string executable = {},
        std::optional<std::string> searchPath = std::nullopt);

    Status status() const override;
    bool registerMainApp(std::string& error) override;
    bool unregisterMainApp(std::string& error) override;

    static std::string defaultEntryPath();
    // What Exec= runs: the binary's name when the first program of that name on `searchPath`
    // (absolute folders only, as a login session resolves it) is this very file; else its full
    // path, quoted as the Desktop Entry specification asks (so spaces, quotes and % signs in
    // the path stay literal).
    static std::string launchCommand(const std::string& executable, const std::string& searchPath);
    // The desktop entry text that runs `command` (already in Exec= form).
    static std::string entryText(const std::string& command);
    static std::string quoteExecArgument(const std::string& argument);

private:
    std::string entryPath_;
    std::string executable_;
    std::optional<std::string> searchPath_;
};

} // namespace tw
