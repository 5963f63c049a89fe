#include "Platform/linux/LinuxWorkspace.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace tw {

namespace fs = std::filesystem;

namespace {
    std::string baseName(const std::string& path)
    {
        auto slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }

    std::string readFile(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    IconRef iconOf(const std::string& icon)
    {
        IconRef ref;
        if (!icon.empty() && icon[0] == '/')
            ref.filePath = icon;
        else
            ref.themeName = icon;
        return ref;
    }

    // The entry of a well-known application that no process names directly (Chrome's processes
    // run "chrome", its entry starts "google-chrome-stable").
    const DesktopEntry* entryWithAlias(const DesktopEntryIndex::Snapshot& snapshot, const std::string& bundleID)
    {
        if (const auto* exact = snapshot.entry(bundleID))
            return exact;
        for (const auto& [id, entry] : snapshot.entries)
            if (ApplicationIdentity::alias(id) == bundleID)
                return &entry;
        return nullptr;
    }
}

LinuxWorkspace::LinuxWorkspace(ApplicationIdentity& identity, AudioProcesses audioProcesses, const Clock& clock)
    : LinuxWorkspace(identity, std::move(audioProcesses), clock, Options {})
{
}

LinuxWorkspace::LinuxWorkspace(ApplicationIdentity& identity, AudioProcesses audioProcesses, const Clock& clock,
    Options options)
    : identity_(identity)
    , audioProcesses_(std::move(audioProcesses))
    , clock_(clock)
    , options_(std::move(options))
{
}

std::vector<RunningApplication> LinuxWorkspace::runningApplications() const
{
    auto audio = audioProcesses_ ? audioProcesses_() : std::vector<ApplicationIdentity::Process> {};
    std::vector<Candidate> candidates;
    {
        std::lock_guard lock(mutex_);
        rescanIfDue();
        candidates = scanned_;
        std::set<int> listed;
        for (const auto& candidate : candidates)
            listed.insert(candidate.application.processIdentifier);
        for (const auto& process : audio) {
            if (listed.count(process.pid))
                continue;
            std::uint64_t startTime = startTimeOf(process.pid);
            auto key = std::make_pair(process.pid, startTime);
            auto found = knownAudio_.find(key);
            if (found == knownAudio_.end())
                found = knownAudio_.emplace(key, identify(process, startTime, true)).first;
            if (found->second)
                candidates.push_back(*found->second);
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.startTime != b.startTime)
            return a.startTime < b.startTime;
        return a.application.processIdentifier < b.application.processIdentifier;
    });
    std::vector<RunningApplication> applications;
    std::set<std::string> seen;
    for (auto& candidate : candidates)
        if (seen.insert(candidate.application.bundleIdentifier.value_or("")).second)
            applications.push_back(std::move(candidate.application));
    return applications;
}

std::optional<std::string> LinuxWorkspace::urlForApplication(const std::string& bundleIdentifier) const
{
    auto snapshot = identity_.index().snapshot();
    const DesktopEntry* entry = entryWithAlias(*snapshot, bundleIdentifier);
    if (!entry)
        return std::nullopt;
    return entry->path;
}

void LinuxWorkspace::rescanIfDue() const
{
    auto now = clock_.now();
    if (lastScan_ && now - *lastScan_ < options_.scanInterval)
        return;
    lastScan_ = now;
    if (identity_.index().refreshIfChanged()) {
        // What the entries said about a process may have changed.
        known_.clear();
        knownAudio_.clear();
    }
    std::map<std::pair<int, std::uint64_t>, std::optional<Candidate>> known;
    scanned_.clear();
    for (const auto& process : scanProcesses()) {
        auto key = std::make_pair(process.pid, process.startTime);
        auto found = known_.find(key);
        std::optional<Candidate> candidate;
        if (found != known_.end()) {
            candidate = found->second;
        } else {
            ApplicationIdentity::Process facts;
            facts.pid = process.pid;
            for (const auto& program : process.programs) {
                facts.program = program;
                candidate = identify(facts, process.startTime, process.pid == identity_.ownPid());
                if (candidate)
                    break;
            }
        }
        known[key] = candidate;
        if (candidate)
            scanned_.push_back(*candidate);
    }
    known_ = std::move(known); // forgets processes that ended
    std::erase_if(knownAudio_, [&](const auto& entry) { return !known_.count(entry.first); });
}

std::optional<LinuxWorkspace::Candidate> LinuxWorkspace::identify(const ApplicationIdentity::Process& process,
    std::uint64_t startTime, bool always) const
{
    auto resolved = identity_.resolve(process);
    const DesktopEntry* entry = resolved.entry;
    if (!entry)
        entry = entryWithAlias(*resolved.snapshot, resolved.bundleID);
    bool own = process.pid == identity_.ownPid();
    bool wellKnown = ApplicationIdentity::alias(resolved.desktopID.empty() ? process.program : resolved.desktopID)
        != (resolved.desktopID.empty() ? process.program : resolved.desktopID);
    if (!always && !own && !entry && !wellKnown)
        return std::nullopt;
    Candidate candidate;
    candidate.startTime = startTime;
    RunningApplication& application = candidate.application;
    application.bundleIdentifier = resolved.bundleID;
    application.processIdentifier = process.pid;
    if (own) {
        application.localizedName = options_.ownName;
        application.activationPolicy = RunningApplication::ActivationPolicy::Accessory;
    } else if (entry) {
        application.localizedName = entry->name;
        application.activationPolicy = entry->noDisplay ? RunningApplication::ActivationPolicy::Accessory
                                                        : RunningApplication::ActivationPolicy::Regular;
    } else {
        std::string name = !process.applicationName.empty() ? process.applicationName : process.program;
        if (!name.empty())
            application.localizedName = name;
        application.activationPolicy = RunningApplication::ActivationPolicy::Accessory;
    }
    if (entry) {
        application.bundlePath = entry->path;
        if (!entry->icon.empty())
            application.icon = iconOf(entry->icon);
    }
    return candidate;
}

std::vector<LinuxWorkspace::Scanned> LinuxWorkspace::scanProcesses() const
{
    std::vector<Scanned> processes;
    uid_t user = ::getuid();
    std::error_code error;
    for (fs::directory_iterator it(options_.procRoot, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::string dir = it->path().string();
        struct stat info {};
        if (::stat(dir.c_str(), &info) != 0 || info.st_uid != user)
            continue;
        Scanned process;
        process.pid = std::stoi(name);
        std::error_code linkError;
        std::string exe = fs::read_symlink(dir + "/exe", linkError).string();
        if (linkError || exe.empty())
            continue; // kernel threads, or processes that are not ours to look into
        if (auto deleted = exe.find(" (deleted)"); deleted != std::string::npos)
            exe.erase(deleted);
        process.programs.push_back(baseName(exe));
        std::string commandLine = readFile(dir + "/cmdline");
        std::string argv0 = baseName(commandLine.substr(0, commandLine.find('\0')));
        if (!argv0.empty() && argv0 != process.programs.front())
            process.programs.push_back(argv0);
        process.startTime = startTimeOf(process.pid);
        processes.push_back(std::move(process));
    }
    return processes;
}

std::uint64_t LinuxWorkspace::startTimeOf(int pid) const
{
    // Field 22 of stat, counted after the command name, which may hold spaces and parentheses.
    std::string stat = readFile(options_.procRoot + "/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int index = 3; index <= 22 && fields >> field; ++index)
        if (index == 22)
            return std::strtoull(field.c_str(), nullptr, 10);
    return 0;
}

} // namespace tw
