#pragma once

#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/Logger.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace tw {

// The user defaults domain as one JSON file (normally $XDG_CONFIG_HOME/tonewarden/defaults.json,
// mode 0600). Reads come from memory. Writes are coalesced on a writer thread, at most one file
// write per interval, each through a temporary file, fsync and rename, so a crash or a full disk
// never leaves a half-written file and never loses the previous one.
//
// Threads: any thread may read or write values; flush() blocks until what was set before it is
// on disk (or a write attempt failed). The destructor flushes.
//
// On disk: bool, integer, double and string values are JSON values of those types; data is
// {"$data": "<base64>"}. Entries of any other shape (written by some later version) are kept
// and written back unchanged.
class FileDefaults final : public Defaults {
public:
    // Writes `contents` to `path` so that the file is either the old or the new one; false and
    // a reason on failure.
    using FileWriter = std::function<bool(const std::string& path, const std::string& contents,
        std::string& error)>;

    struct Options {
        std::chrono::milliseconds minimumWriteInterval { 200 };
        FileWriter writer; // empty: writeFileAtomically
        LogSink* logSink = nullptr;
        Clock* clock = nullptr; // what the interval is measured on (null: the system clock); outlives this
    };

    explicit FileDefaults(std::string path);
    FileDefaults(std::string path, Options options);
    ~FileDefaults() override;

    FileDefaults(const FileDefaults&) = delete;
    FileDefaults& operator=(const FileDefaults&) = delete;

    // $XDG_CONFIG_HOME/tonewarden/defaults.json, or ~/.config/tonewarden/defaults.json.
    static std::string defaultPath();
    static bool writeFileAtomically(const std::string& path, const std::string& contents,
        std::string& error);

    std::optional<DefaultsValue> object(const std::string& key) const override;
    void set(const std::string& key, DefaultsValue value) override;
    void remove(const std::string& key) override;

    void flush();
    // Number of successful file writes so far.
    int fileWrites() const;
    const std::string& path() const { return path_; }

private:
    void load();
    void changed(); // with mutex_ held
    std::string serialize() const; // with mutex_ held
    void runWriter();

    std::string path_;
    Options options_;
    Logger logger_;
    SystemClock systemClock_;
    Clock& clock_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    std::map<std::string, DefaultsValue> values_;
    std::map<std::string, std::string> foreign_; // key -> serialized JSON kept as found
    std::uint64_t changeGeneration_ = 0;
    std::uint64_t attemptedGeneration_ = 0;
    std::uint64_t writtenGeneration_ = 0;
    std::uint64_t flushedGeneration_ = 0; // the latest generation someone waits to see on disk
    int fileWrites_ = 0;
    bool failing_ = false;
    bool stopping_ = false;
    std::thread writer_;
};

} // namespace tw
