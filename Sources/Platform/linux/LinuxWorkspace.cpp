/*
 * Builds the running-application listing from this user's processes, read from the process
 * directory, and from the processes the audio layer reports. Each public query fetches the audio
 * list outside the lock, then calls refresh under mutex_. refresh rescans at most once per
 * interval, folds in a new audio list, and relists only when either one changed. Scanned processes
 * are read once by examine and kept in scanned_. Audio processes the scan does not already list
 * live in audio_. relist merges both sets, sorts them by start time and then pid, and keeps the
 * first entry per bundle identifier.
 */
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
        // Takes the text after the last slash, or the whole path if there is none. "/usr/bin/foo"
        // gives "foo", and a path ending in a slash gives an empty name.
        auto slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }

    // A missing or unreadable file gives an empty string, which the callers treat as no data.
    std::string readFile(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::optional<int> pidNamed(const std::string& name)
    {
        // Only names of 1 to 9 digits count as processes. The cap keeps stoi within int range:
        // 999999999 fits, and ten digits might not.
        if (name.empty() || name.size() > 9 || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        return std::stoi(name);
    }

    IconRef iconOf(const std::string& icon)
    {
        IconRef ref;
        // An absolute path names an icon file; anything else, including an empty name, is looked
        // up in the icon theme.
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
        // Falls back to a search over all entries for one whose alias equals the identifier; the
        // first match in the snapshot's order wins.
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
    // The audio callback runs before the lock is taken, as the class promises its callers.
    auto audio = currentAudio();
    std::lock_guard lock(mutex_);
    refresh(std::move(audio));
    // Returns a copy, so the caller's list stays as it is when a later call relists.
    return listing_;
}

std::optional<RunningApplication> LinuxWorkspace::runningApplication(const std::string& bundleIdentifier) const
{
    auto audio = currentAudio();
    std::lock_guard lock(mutex_);
    refresh(std::move(audio));
    // byIdentifier_ maps each identifier to its row in listing_. An application without an
    // identifier is filed under the empty string.
    auto found = byIdentifier_.find(bundleIdentifier);
    if (found == byIdentifier_.end())
        return std::nullopt;
    return listing_[found->second];
}

std::optional<std::string> LinuxWorkspace::urlForApplication(const std::string& bundleIdentifier) const
{
    // Reads a fresh snapshot of the desktop entries without mutex_, so the cached listing is
    // neither used nor updated.
    auto snapshot = identity_.index().snapshot();
    const DesktopEntry* entry = entryWithAlias(*snapshot, bundleIdentifier);
    if (!entry)
        return std::nullopt;
    return entry->path;
}

LinuxWorkspace::ProcessList LinuxWorkspace::currentAudio() const
{
    // A missing callback and a null answer both end as one shared empty list. Because it is the
    // same object every time, it compares equal to audioList_ and does not count as a change.
    ProcessList audio = audioProcesses_ ? audioProcesses_() : nullptr;
    if (!audio) {
        static const ProcessList none = std::make_shared<const std::vector<ApplicationIdentity::Process>>();
        return none;
    }
    return audio;
}

void LinuxWorkspace::refresh(ProcessList audio) const
{
    bool scanChanged = rescanIfDue();
    // After a rescan, since what the scan lists decides which audio processes count here.
    bool audioChanged = false;
    // This is a pointer comparison: the provider returns the same object while its list is
    // unchanged, so an equal pointer means nothing to redo unless the scan changed.
    if (scanChanged || audio != audioList_) {
        audioChanged = updateAudio(*audio);
        audioList_ = std::move(audio);
    }
    // Relists only on a change, so repeated queries between scans return the cached listing
    // untouched.
    if (scanChanged || audioChanged)
        relist();
}

bool LinuxWorkspace::rescanIfDue() const
{
    auto now = clock_.now();
    // Nothing is read within the interval. The very first call always scans, because lastScan_ is
    // empty, and reports a change so that the first listing gets built.
    if (lastScan_ && now - *lastScan_ < options_.scanInterval)
        return false;
    bool first = !lastScan_;
    lastScan_ = now;
    bool changed = first;
    if (identity_.index().refreshIfChanged()) {
        // What the entries say about a process may have changed; what was read of it has not.
        for (auto& [pid, process] : scanned_)
            if (process)
                process->candidate = identifyScanned(pid, *process);
        // Clearing audio_ makes updateAudio identify every audio process again against the new
        // entries; it runs because this function then returns true.
        audio_.clear();
        changed = true;
    }
    std::set<int> listed;
    std::error_code error;
    // If the directory cannot be opened or stepped, the loop ends with what it gathered, and every
    // pid not reached is dropped below as ended.
    for (fs::directory_iterator it(options_.procRoot, error), end; !error && it != end; it.increment(error)) {
        auto pid = pidNamed(it->path().filename().string());
        if (!pid)
            continue;
        listed.insert(*pid);
        // A pid already in scanned_ is not read again.
        if (scanned_.count(*pid))
            continue;
        auto process = examine(*pid);
        // A new process changes the listing only if it was identified. Unreadable or unnamed
        // processes are still remembered, so they are not examined again on every scan.
        changed = changed || (process && process->candidate);
        scanned_.emplace(*pid, std::move(process));
    }
    for (auto it = scanned_.begin(); it != scanned_.end();) {
        if (listed.count(it->first)) {
            ++it;
            continue;
        }
        // Likewise, an ended process changes the listing only if it had a candidate.
        changed = changed || (it->second && it->second->candidate);
        it = scanned_.erase(it); // ended
    }
    return changed;
}

bool LinuxWorkspace::updateAudio(const std::vector<ApplicationIdentity::Process>& audio) const
{
    std::map<int, Audio> current;
    bool changed = false;
    for (const auto& process : audio) {
        auto scanned = scanned_.find(process.pid);
        // Processes the scan already identified are skipped so they appear once; a pid repeated in
        // the audio list keeps its first entry.
        bool listed = scanned != scanned_.end() && scanned->second && scanned->second->candidate;
        if (listed || current.count(process.pid))
            continue;
        auto known = audio_.find(process.pid);
        // Unchanged facts keep the earlier identification without calling identify again.
        if (known != audio_.end() && known->second.facts == process) {
            current.emplace(process.pid, std::move(known->second));
            continue;
        }
        // A new audio process, or one that names itself differently now (a new client, maybe
        // a new process under an old pid): read once.
        current.emplace(process.pid, Audio { process, identify(process, startTimeOf(process.pid), true) });
        changed = true;
    }
    // The size check catches removals. When no process was new or changed, a smaller map is the
    // only sign that one went away.
    changed = changed || current.size() != audio_.size();
    audio_ = std::move(current);
    return changed;
}

void LinuxWorkspace::relist() const
{
    // The pointers into scanned_ and audio_ stay valid because neither map changes while relist
    // runs.
    std::vector<const Candidate*> candidates;
    for (const auto& [pid, process] : scanned_)
        if (process && process->candidate)
            candidates.push_back(&*process->candidate);
    for (const auto& [pid, process] : audio_)
        if (process.candidate)
            candidates.push_back(&*process.candidate);
    // Oldest first, with ties broken by pid, so each application's earliest process comes first.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate* a, const Candidate* b) {
        if (a->startTime != b->startTime)
            return a->startTime < b->startTime;
        return a->application.processIdentifier < b->application.processIdentifier;
    });
    listing_.clear();
    byIdentifier_.clear();
    for (const Candidate* candidate : candidates)
        if (byIdentifier_.emplace(candidate->application.bundleIdentifier.value_or(""), listing_.size()).second)
            listing_.push_back(candidate->application);
}

std::optional<LinuxWorkspace::Scanned> LinuxWorkspace::examine(int pid) const
{
    std::string dir = options_.procRoot + "/" + std::to_string(pid);
    struct stat info {};
    // Only processes owned by this user are read; all others are remembered as nothing.
    if (::stat(dir.c_str(), &info) != 0 || info.st_uid != ::getuid())
        return std::nullopt;
    std::error_code linkError;
    std::string exe = fs::read_symlink(dir + "/exe", linkError).string();
    if (linkError || exe.empty())
        return std::nullopt; // kernel threads, or processes that are not ours to look into
    // The kernel appends " (deleted)" to the link when the executable was replaced on disk. It is
    // cut off so the base name still matches.
    if (auto deleted = exe.find(" (deleted)"); deleted != std::string::npos)
        exe.erase(deleted);
    Scanned process;
    process.programs.push_back(baseName(exe));
    std::string commandLine = readFile(dir + "/cmdline");
    // cmdline holds the arguments separated by NUL characters. The text before the first NUL is
    // argv[0], reduced to its base name; an empty cmdline gives an empty name, which is not added.
    std::string argv0 = baseName(commandLine.substr(0, commandLine.find('\0')));
    if (!argv0.empty() && argv0 != process.programs.front())
        process.programs.push_back(argv0);
    process.startTime = startTimeOf(pid);
    process.candidate = identifyScanned(pid, process);
    return process;
}

std::optional<LinuxWorkspace::Candidate> LinuxWorkspace::identifyScanned(int pid, const Scanned& process) const
{
    ApplicationIdentity::Process facts;
    facts.pid = pid;
    for (const auto& program : process.programs) {
        facts.program = program;
        // Tries the executable's name first and then argv[0]; the first one identified wins. Only
        // the program's own process is kept unconditionally here.
        if (auto candidate = identify(facts, process.startTime, pid == identity_.ownPid()))
            return candidate;
    }
    return std::nullopt;
}

std::optional<LinuxWorkspace::Candidate> LinuxWorkspace::identify(const ApplicationIdentity::Process& process,
    std::uint64_t startTime, bool always) const
{
    auto resolved = identity_.resolve(process);
    const DesktopEntry* entry = resolved.entry;
    if (!entry)
        entry = entryWithAlias(*resolved.snapshot, resolved.bundleID);
    bool own = process.pid == identity_.ownPid();
    // A name counts as well known when the alias table maps it to something else. The desktop ID
    // is used when resolution found one; otherwise the program name is used.
    bool wellKnown = ApplicationIdentity::alias(resolved.desktopID.empty() ? process.program : resolved.desktopID)
        != (resolved.desktopID.empty() ? process.program : resolved.desktopID);
    // Processes with no entry and no alias are dropped unless forced. Forcing comes from audio
    // processes and from the program's own scanned process.
    if (!always && !own && !entry && !wellKnown)
        return std::nullopt;
    Candidate candidate;
    candidate.startTime = startTime;
    RunningApplication& application = candidate.application;
    application.bundleIdentifier = resolved.bundleID;
    application.processIdentifier = process.pid;
    if (own) {
        // The program's own process takes options_.ownName and counts as an accessory, whatever
        // its entry says.
        application.localizedName = options_.ownName;
        application.activationPolicy = RunningApplication::ActivationPolicy::Accessory;
    } else if (entry) {
        application.localizedName = entry->name;
        application.activationPolicy = entry->noDisplay ? RunningApplication::ActivationPolicy::Accessory
                                                        : RunningApplication::ActivationPolicy::Regular;
    } else {
        // Without an entry, the client's application name is preferred over the program name; if
        // both are empty, the name stays unset.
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

std::uint64_t LinuxWorkspace::startTimeOf(int pid) const
{
    // Field 22 of stat, counted after the command name, which may hold spaces and parentheses.
    std::string stat = readFile(options_.procRoot + "/" + std::to_string(pid) + "/stat");
    // The last ')' ends the command name, so spaces or parentheses inside the name cannot shift
    // the fields.
    auto close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    // Adding 2 skips the ')' and the space after it, so the first word read is field 3.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // A missing field or an unreadable file gives 0, so such processes sort first.
    for (int index = 3; index <= 22 && fields >> field; ++index)
        if (index == 22)
            return std::strtoull(field.c_str(), nullptr, 10);
    return 0;
}

} // namespace tw
