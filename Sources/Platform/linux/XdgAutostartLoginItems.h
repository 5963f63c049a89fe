#pragma once

#include "Platform/LoginItems.h"

#include <string>

namespace tw {

// The login item as an XDG autostart entry, $XDG_CONFIG_HOME/autostart/app.tonewarden.desktop,
// whose Exec= starts the running binary. Main thread.
class XdgAutostartLoginItems final : public LoginItems {
public:
    // `entryPath` empty: the standard location; `executable` empty: this process's binary.
    explicit XdgAutostartLoginItems(std::string entryPath = {}, std::string executable = {});

    Status status() const override;
    bool registerMainApp(std::string& error) override;
    bool unregisterMainApp(std::string& error) override;

    static std::string defaultEntryPath();
    // The desktop entry text for a binary, with the Exec= argument quoted as the Desktop Entry
    // specification asks (so spaces, quotes and % signs in the path stay literal).
    static std::string entryText(const std::string& executable);
    static std::string quoteExecArgument(const std::string& argument);

private:
    std::string entryPath_;
    std::string executable_;
};

} // namespace tw
