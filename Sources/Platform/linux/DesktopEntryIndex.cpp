/*
 * Indexes the desktop entries found in a list of applications folders and rebuilds the index only
 * when a folder's modification time moves. read walks every folder under each root in priority
 * order, parses each .desktop file into a fresh Snapshot and records each folder's time in a
 * Stamps map. changedSinceRead compares those stamps with fresh stat results. refreshIfChanged
 * does the slow read without the lock and then swaps snapshot and stamps together under mutex_.
 * Readers keep a shared_ptr, so a snapshot they hold stays alive and unchanged after a swap.
 */
#include "Platform/linux/DesktopEntryIndex.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace tw {

namespace fs = std::filesystem;

namespace {
    std::string lowered(std::string text)
    {
        // Each byte goes through unsigned char so bytes above 127 never reach tolower as negative
        // values.
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return text;
    }

    std::optional<std::timespec> modificationTime(const std::string& path)
    {
        struct stat info {};
        // A path that is missing, or is no longer a directory, yields no time, so changedSinceRead
        // counts it as changed.
        if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return std::nullopt;
        return info.st_mtim;
    }

    bool sameTime(const std::timespec& a, const std::timespec& b)
    {
        // timespec has no operator==, so both fields are compared; st_mtim keeps nanoseconds,
        // which catches edits within the same second.
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    }

    // Every folder under `root` (itself included), in a stable order.
    std::vector<std::string> foldersUnder(const std::string& root)
    {
        std::vector<std::string> found;
        std::error_code error;
        if (!fs::is_directory(root, error))
            return found;
        found.push_back(root);
        // Unreadable subfolders are skipped; any other error ends the walk and keeps what was
        // found so far.
        for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
             !error && it != end; it.increment(error)) {
            if (it->is_directory(error))
                found.push_back(it->path().string());
        }
        // Sorting fixes the order in which folders are read, so ID clashes inside one root resolve
        // the same way on every read.
        std::sort(found.begin(), found.end());
        return found;
    }
}

const DesktopEntry* DesktopEntryIndex::Snapshot::entry(const std::string& id) const
{
    auto found = entries.find(id);
    return found == entries.end() ? nullptr : &found->second;
}

const DesktopEntry* DesktopEntryIndex::Snapshot::entryForProgram(const std::string& program) const
{
    if (program.empty())
        return nullptr;
    std::string key = lowered(program);
    // A program-name match is tried before a window-class match; both maps hold lower-case keys,
    // so "Firefox" finds "firefox".
    if (auto found = idByProgram.find(key); found != idByProgram.end())
        return entry(found->second);
    if (auto found = idByWindowClass.find(key); found != idByWindowClass.end())
        return entry(found->second);
    return nullptr;
}

DesktopEntryIndex::DesktopEntryIndex(std::vector<std::string> folders, std::string locale)
    : folders_(std::move(folders))
    , locale_(std::move(locale))
{
    // No lock is needed here, because no other thread can see the object yet.
    snapshot_ = read(stamps_);
}

std::vector<std::string> DesktopEntryIndex::defaultFolders()
{
    std::vector<std::string> folders;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // The user's folder comes first, and read keeps the first entry for each ID, so user entries
    // shadow system ones.
    if (dataHome && *dataHome)
        folders.push_back(std::string(dataHome) + "/applications");
    else if (home && *home)
        folders.push_back(std::string(home) + "/.local/share/applications");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::string dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
    std::stringstream list(dirs);
    std::string dir;
    // Empty list items are skipped: "/a::/b" gives "/a/applications" and "/b/applications".
    while (std::getline(list, dir, ':'))
        if (!dir.empty())
            folders.push_back(dir + "/applications");
    return folders;
}

std::shared_ptr<const DesktopEntryIndex::Snapshot> DesktopEntryIndex::snapshot() const
{
    std::lock_guard lock(mutex_);
    return snapshot_;
}

bool DesktopEntryIndex::refreshIfChanged()
{
    if (!changedSinceRead())
        return false;
    // The folders are scanned outside the lock, so snapshot() callers are not held up; only the
    // swap takes mutex_.
    Stamps stamps;
    auto fresh = read(stamps);
    std::lock_guard lock(mutex_);
    snapshot_ = std::move(fresh);
    stamps_ = std::move(stamps);
    return true;
}

bool DesktopEntryIndex::changedSinceRead() const
{
    Stamps known;
    {
        std::lock_guard lock(mutex_);
        // The stamps are copied under the lock and then stat'ed without it.
        known = stamps_;
    }
    // A file or subfolder that comes or goes changes its folder's time, so the folders read
    // last time (and the roots that were missing then) are all there is to look at.
    for (const auto& root : folders_)
        if (!known.count(root) && modificationTime(root))
            return true;
    // Any folder read last time that is gone, or whose time differs, means a reread.
    return std::any_of(known.begin(), known.end(), [](const auto& entry) {
        auto now = modificationTime(entry.first);
        return !now || !sameTime(*now, entry.second);
    });
}

std::shared_ptr<const DesktopEntryIndex::Snapshot> DesktopEntryIndex::read(Stamps& stamps) const
{
    auto snapshot = std::make_shared<Snapshot>();
    for (const auto& root : folders_) {
        for (const auto& folder : foldersUnder(root)) {
            // A folder that vanished between listing and stat gets no stamp, which is harmless:
            // its next stat fails and counts as a change.
            if (auto time = modificationTime(folder))
                stamps[folder] = *time;
            std::error_code error;
            std::vector<fs::path> files;
            for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
                if (it->path().extension() == ".desktop" && it->is_regular_file(error))
                    files.push_back(it->path());
            // Files are sorted so that a clash within one folder is resolved the same way on each
            // read.
            std::sort(files.begin(), files.end());
            for (const auto& file : files) {
                // The desktop-file ID: the path below the applications folder, '/' made '-'.
                std::string relative = fs::relative(file, root, error).string();
                if (error)
                    continue;
                // Strips ".desktop": "kde/okular.desktop" under its root becomes "kde/okular" and
                // then "kde-okular".
                std::string id = relative.substr(0, relative.size() - std::string(".desktop").size());
                std::replace(id.begin(), id.end(), '/', '-');
                // Roots are read in priority order, so an earlier root's entry wins. A file that
                // fails to parse claims no ID, and a later root can then supply it.
                if (snapshot->entries.count(id))
                    continue;
                std::ifstream in(file);
                std::stringstream text;
                text << in.rdbuf();
                auto entry = DesktopEntry::parse(text.str(), id, file.string(), locale_);
                if (entry)
                    snapshot->entries.emplace(id, std::move(*entry));
            }
        }
    }
    // Visible entries claim programs and classes before hidden ones.
    for (bool hidden : { false, true }) {
        for (const auto& [id, entry] : snapshot->entries) {
            if (entry.noDisplay != hidden)
                continue;
            for (const auto& program : entry.programs)
                snapshot->idByProgram.try_emplace(lowered(program), id);
            if (!entry.startupWMClass.empty())
                snapshot->idByWindowClass.try_emplace(lowered(entry.startupWMClass), id);
        }
    }
    return snapshot;
}

} // namespace tw
