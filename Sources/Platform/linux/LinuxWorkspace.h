#pragma once

#include "Platform/Clock.h"
#include "Platform/Workspace.h"
#include "Platform/linux/ApplicationIdentity.h"

#include <chrono>
#include <functional>
#include <map>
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
// The /proc scan (and a look at whether the desktop entries changed) runs at most once per
// `scanInterval`, since the detector asks every 150 ms; the audio processes are asked at every
// call.
//
// Threads: any thread. `audioProcesses` is called without the workspace's lock.
class LinuxWorkspace final : public Workspace {
public:
    using AudioProcesses = std::function<std::vector<ApplicationIdentity::Process>()>;

    struct Options {
        std::chrono::milliseconds scanInterval { 2000 };
        std::string procRoot = "/proc";
        std::string ownName = "Tonewarden";
    };

    // `identity` and `clock` must outlive the workspace; `audioProcesses` may be empty.
    LinuxWorkspace(ApplicationIdentity& identity, AudioProcesses audioProcesses, const Clock& clock);
    LinuxWorkspace(ApplicationIdentity& identity, AudioProcesses audioProcesses, const Clock& clock, Options options);

    std::vector<RunningApplication> runningApplications() const override;
    // The desktop entry of the application with this identifier (its own ID or an alias of it).
    std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) const override;

private:
    struct Candidate {
        std::uint64_t startTime = 0;
        RunningApplication application;
    };
    struct Scanned {
        int pid = 0;
        std::uint64_t startTime = 0;
        std::vector<std::string> programs; // the executable's base name, then argv[0]'s
    };

    std::vector<Scanned> scanProcesses() const;
    std::optional<Candidate> identify(const ApplicationIdentity::Process& process, std::uint64_t startTime,
        bool always) const;
    std::uint64_t startTimeOf(int pid) const;
    void rescanIfDue() const; // with mutex_ held

    ApplicationIdentity& identity_;
    AudioProcesses audioProcesses_;
    const Clock& clock_;
    Options options_;
    mutable std::mutex mutex_;
    mutable std::optional<MonotonicTime> lastScan_;
    mutable std::vector<Candidate> scanned_;
    // By (pid, start time): what the scan made of a process, and what an audio process is.
    mutable std::map<std::pair<int, std::uint64_t>, std::optional<Candidate>> known_;
    mutable std::map<std::pair<int, std::uint64_t>, std::optional<Candidate>> knownAudio_;
};

} // namespace tw
