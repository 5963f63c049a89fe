#include "Platform/linux/XdgAutostartLoginItems.h"

#include "Platform/linux/FileDefaults.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tw {

namespace {
    std::string selfExecutable()
    {
        std::error_code ec;
        auto path = fs::read_symlink("/proc/self/exe", ec);
        return ec ? std::string("tonewarden") : path.string();
    }

    std::string readFile(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // A name Exec= can hold without quoting.
    bool isPlainName(const std::string& name)
    {
        return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
            return std::isalnum(c) || c == '.' || c == '_' || c == '-' || c == '+';
        });
    }
}

XdgAutostartLoginItems::XdgAutostartLoginItems(std::string entryPath, std::string executable,
    std::optional<std::string> searchPath)
    : entryPath_(entryPath.empty() ? defaultEntryPath() : std::move(entryPath))
    , executable_(executable.empty() ? selfExecutable() : std::move(executable))
    , searchPath_(std::move(searchPath))
{
}

std::string XdgAutostartLoginItems::defaultEntryPath()
{
    // The settings file lives in the same configuration home.
    fs::path settings(FileDefaults::defaultPath());
    return (settings.parent_path().parent_path() / "autostart" / "app.tonewarden.desktop").string();
}

std::string XdgAutostartLoginItems::quoteExecArgument(const std::string& argument)
{
    // Inside double quotes, the characters ", `, $ and \ need a backslash; a literal % is %%.
    // The value is then escaped once more as a desktop-entry string, which doubles backslashes.
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$')
            quoted += "\\\\";
        if (c == '\\')
            quoted += "\\\\\\";
        if (c == '%') {
            quoted += "%%";
            continue;
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string XdgAutostartLoginItems::launchCommand(const std::string& executable, const std::string& searchPath)
{
    std::string name = fs::path(executable).filename().string();
    std::stringstream folders(searchPath);
    std::string folder;
    while (isPlainName(name) && std::getline(folders, folder, ':')) {
        // A relative entry (or an empty one, the working directory) means something else at login.
        if (folder.empty() || folder.front() != '/')
            continue;
        fs::path candidate = fs::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) != 0 || fs::is_directory(candidate))
            continue;
        std::error_code ec;
        if (fs::equivalent(candidate, executable, ec))
            return name;
        break; // another program of that name comes first: the login session would start that one
    }
    return quoteExecArgument(executable);
}

std::string XdgAutostartLoginItems::entryText(const std::string& command)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tonewarden\n"
           "Comment=Per-application volume mixer\n"
           "Exec="
        + command
        + "\n"
          "Icon=app.tonewarden.host\n"
          "Terminal=false\n"
          "X-GNOME-Autostart-enabled=true\n";
}

LoginItems::Status XdgAutostartLoginItems::status() const
{
    if (!fs::exists(entryPath_))
        return Status::NotRegistered;
    // An entry the user switched off in the desktop's startup settings does not count.
    std::string text = readFile(entryPath_);
    bool hidden = text.find("\nHidden=true") != std::string::npos
        || text.find("\nX-GNOME-Autostart-enabled=false") != std::string::npos;
    return hidden ? Status::NotRegistered : Status::Enabled;
}

bool XdgAutostartLoginItems::registerMainApp(std::string& error)
{
    const char* path = std::getenv("PATH");
    std::string searchPath = searchPath_ ? *searchPath_ : std::string(path ? path : "");
    return FileDefaults::writeFileAtomically(entryPath_, entryText(launchCommand(executable_, searchPath)), error);
}

bool XdgAutostartLoginItems::unregisterMainApp(std::string& error)
{
    if (::unlink(entryPath_.c_str()) != 0 && errno != ENOENT) {
        error = "cannot remove " + entryPath_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace tw
