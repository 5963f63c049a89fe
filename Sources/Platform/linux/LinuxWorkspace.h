#pragma once

#include "Platform/Clock.h"
#include "Platform/Workspace.h"
#include "Platform/linux/ApplicationIdentity.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tw {

// The desktop's running applications, named as the audio layer names them: the processes of
// this user that a desktop entry (or the well-known alias table) identifies, plus every process
// with audio streams, plus the program itself ("app.tonewarden.host"). Names, icons and
// locations come from the desktop entries. One entry per application (its earliest process),
// in launch order.
//
// The detector asks every 150 ms and views ask once per row, so everything is remembered: a
// process is read from /proc once, when it is first seen, and kept under its pid and start
// time; the audio processes are looked at again only when the audio layer hands over another
// list, and one is identified again only when it is reported with other facts. At most once per `scanInterval` the workspace lists /proc for processes that started
// or ended (only new ones are read) and looks at whether the desktop entries changed (then
// every process is named again from what was read of it).
//
// Threads: any thread. `audioProcesses` is called without the workspace's lock.
class LinuxWorkspace final : public Workspace {
public:
    using ProcessList = std::shared_ptr<const std::vector<ApplicationIdentity::Process>>;
    // The same list object for as long as the list is unchanged (null: none).
    using AudioProcesses = std::function<ProcessList()>;

    struct Options {
        std::chrono::milliseconds scanInterval { 2000 };
        std::string procRoot = "/proc";
        std::string ownName = "Tonewarden";
    };

    // `identity` and `clock` must outlive the workspace; `audioProcesses` may be empty.
    LinuxWorkspace(ApplicationIdentity& identity, AudioProcesses audioProcesses, const Clock& clock);
    LinuxWorkspace(ApplicationIdentity& identity, AudioProcesses audioProcesses, const Clock& clock, Options options);

    std::vector<RunningApplication> runningApplications() const override;
    std::optional<RunningApplication> runningApplication(const std::string& bundleIdentifier) const override;
    // The desktop entry of the application with this identifier (its own ID or an alias of it).
    std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) const override;

private:
    struct Candidate {
        std::uint64_t startTime = 0;
        RunningApplication application;
    };
    // One of this user's processes, as it was read when the scan first saw it.
    struct Scanned {
        std::uint64_t startTime = 0;
        std::vector<std::string> programs; // the executable's base name, then argv[0]'s
        std::optional<Candidate> candidate;
    };
    struct Audio {
        ApplicationIdentity::Process facts;
        std::optional<Candidate> candidate;
    };

    // With mutex_ held: brings the listing up to date with this moment's audio processes.
    void refresh(ProcessList audio) const;
    bool rescanIfDue() const; // true when what the scan lists changed
    bool updateAudio(const std::vector<ApplicationIdentity::Process>& audio) const;
    ProcessList currentAudio() const;
    void relist() const;

    std::optional<Scanned> examine(int pid) const;
    std::optional<Candidate> identifyScanned(int pid, const Scanned& process) const;
    std::optional<Candidate> identify(const ApplicationIdentity::Process& process, std::uint64_t startTime,
        bool always) const;
    std::uint64_t startTimeOf(int pid) const;

    ApplicationIdentity& identity_;
    AudioProcesses audioProcesses_;
    const Clock& clock_;
    Options options_;
    mutable std::mutex mutex_;
    mutable std::optional<MonotonicTime> lastScan_;
    // Every process the last scan listed, by pid; none for those not ours to look into.
    mutable std::map<int, std::optional<Scanned>> scanned_;
    mutable ProcessList audioList_; // what audio_ was made from
    mutable std::map<int, Audio> audio_; // the audio processes the scan does not list
    mutable std::vector<RunningApplication> listing_;
    mutable std::map<std::string, std::size_t> byIdentifier_; // index into listing_
};

} // namespace tw
