/*
 * Keeps a string-keyed map of defaults in memory, loaded from a JSON file at construction, and
 * writes it back on a background thread. set and remove bump changeGeneration_ and wake the
 * writer. The writer serializes under mutex_, writes outside it through options_.writer, and then
 * records attemptedGeneration_ and writtenGeneration_. flush raises flushedGeneration_ so the
 * writer skips its coalescing wait, then blocks on written_. Entries whose shape fromJson does not
 * know are kept as raw JSON text in foreign_ and written back as found.
 */
#include "Platform/linux/FileDefaults.h"

#include "Platform/linux/XdgDirectories.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {

namespace {
    constexpr std::string_view dataKey = "$data";
    // The standard base64 alphabet: index 0 to 25 upper case, 26 to 51 lower case, 52 to 61
    // digits, then '+' and '/'.
    constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

    // Each 3 bytes become 4 characters, and a short last group is padded with '='. For example,
    // bytes 0x4D 0x61 form chunk 0x4D6100, whose 6-bit groups 19, 22, 4 give "TWE" and one '='.
    std::string base64Encode(const Data& data)
    {
        std::string out;
        out.reserve((data.size() + 2) / 3 * 4);
        for (size_t i = 0; i < data.size(); i += 3) {
            std::uint32_t chunk = std::uint32_t(data[i]) << 16;
            if (i + 1 < data.size())
                chunk |= std::uint32_t(data[i + 1]) << 8;
            if (i + 2 < data.size())
                chunk |= data[i + 2];
            out += alphabet[(chunk >> 18) & 63];
            out += alphabet[(chunk >> 12) & 63];
            out += i + 1 < data.size() ? alphabet[(chunk >> 6) & 63] : '=';
            out += i + 2 < data.size() ? alphabet[chunk & 63] : '=';
        }
        return out;
    }

    std::optional<Data> base64Decode(std::string_view text)
    {
        // Only padded input is accepted, so every group has exactly four characters.
        if (text.size() % 4 != 0)
            return std::nullopt;
        auto value = [](char c) -> int {
            if (c >= 'A' && c <= 'Z') return c - 'A';
            if (c >= 'a' && c <= 'z') return c - 'a' + 26;
            if (c >= '0' && c <= '9') return c - '0' + 52;
            if (c == '+') return 62;
            if (c == '/') return 63;
            return -1;
        };
        Data out;
        for (size_t i = 0; i < text.size(); i += 4) {
            int pad = 0;
            std::uint32_t chunk = 0;
            for (size_t j = 0; j < 4; ++j) {
                char c = text[i + j];
                // '=' is padding only in positions 2 and 3 of the last group. It still shifts
                // chunk by 6 bits, so the real bytes stay in the top positions.
                if (c == '=' && i + 4 == text.size() && j >= 2) {
                    ++pad;
                    chunk <<= 6;
                    continue;
                }
                int v = value(c);
                // A non-padding character after an '=' in the same group is rejected.
                if (v < 0 || pad > 0)
                    return std::nullopt;
                chunk = (chunk << 6) | std::uint32_t(v);
            }
            out.push_back(std::uint8_t(chunk >> 16));
            // One '=' keeps 2 bytes of the group, and two keep 1.
            if (pad < 2)
                out.push_back(std::uint8_t(chunk >> 8));
            if (pad < 1)
                out.push_back(std::uint8_t(chunk));
        }
        return out;
    }

    nlohmann::json toJson(const DefaultsValue& value)
    {
        return std::visit(
            [](const auto& held) -> nlohmann::json {
                using T = std::decay_t<decltype(held)>;
                if constexpr (std::is_same_v<T, Data>)
                    return nlohmann::json { { std::string(dataKey), base64Encode(held) } };
                else
                    return held;
            },
            value);
    }

    std::optional<DefaultsValue> fromJson(const nlohmann::json& json)
    {
        if (json.is_boolean())
            return DefaultsValue(json.get<bool>());
        if (json.is_number_integer()) {
            // An unsigned number above INT64_MAX is stored as a double, trading precision for not
            // wrapping negative.
            if (json.is_number_unsigned() && json.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
                return DefaultsValue(json.get<double>());
            return DefaultsValue(json.get<std::int64_t>());
        }
        if (json.is_number_float())
            return DefaultsValue(json.get<double>());
        if (json.is_string())
            return DefaultsValue(json.get<std::string>());
        // Only an object whose single key is "$data" and whose value is valid base64 becomes Data;
        // anything else goes to foreign_.
        if (json.is_object() && json.size() == 1 && json.contains(dataKey) && json[dataKey].is_string())
            if (auto data = base64Decode(json[dataKey].get<std::string>()))
                return DefaultsValue(std::move(*data));
        return std::nullopt;
    }

    std::string timestamp()
    {
        std::time_t now = std::time(nullptr);
        std::tm utc {};
        gmtime_r(&now, &utc);
        std::array<char, 32> text {};
        // Gives a compact UTC stamp in the form YYYYMMDDTHHMMSSZ, used to name a moved-aside file.
        std::strftime(text.data(), text.size(), "%Y%m%dT%H%M%SZ", &utc);
        return text.data();
    }

    std::string errnoText(const char* what)
    {
        // This must run right after the failing call, before anything else can change errno.
        return std::string(what) + ": " + std::strerror(errno);
    }
}

FileDefaults::FileDefaults(std::string path)
    : FileDefaults(std::move(path), Options {})
{
}

FileDefaults::FileDefaults(std::string path, Options options)
    : path_(std::move(path))
    , options_(std::move(options))
    , logger_("FileDefaults", options_.logSink)
    , clock_(options_.clock ? *options_.clock : systemClock_)
{
    // An empty writer means the atomic file writer.
    if (!options_.writer)
        options_.writer = &FileDefaults::writeFileAtomically;
    // load runs before the writer thread starts, so values_ and foreign_ are filled without the
    // lock.
    load();
    writer_ = std::thread([this] { runWriter(); });
}

FileDefaults::~FileDefaults()
{
    // flush comes first, so pending changes reach disk or fail an attempt. Only then does
    // stopping_ let the writer exit.
    flush();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    writer_.join();
}

std::string FileDefaults::defaultPath()
{
    std::filesystem::path base = xdgUserFolder("XDG_CONFIG_HOME", ".config");
    // When the XDG lookup yields nothing, the file goes under the temporary folder.
    if (base.empty())
        base = std::filesystem::temp_directory_path();
    return (base / "tonewarden" / "defaults.json").string();
}

bool FileDefaults::writeFileAtomically(const std::string& path, const std::string& contents,
    std::string& error)
{
    namespace fs = std::filesystem;
    fs::path target(path);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
        error = "cannot create " + target.parent_path().string() + ": " + ec.message();
        return false;
    }
    // The temporary file sits next to the target, so rename stays within one filesystem and
    // replaces the target in one step.
    std::string temporary = path + ".tmp-XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = errnoText("cannot create temporary file");
        return false;
    }
    // Every failure after mkstemp closes the descriptor and removes the temporary file, so no
    // partial file is left behind.
    auto fail = [&](const char* what) {
        error = errnoText(what);
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    };
    // The mode is set before any contents are written.
    if (::fchmod(fd, 0600) != 0)
        return fail("fchmod");
    const char* cursor = contents.data();
    size_t left = contents.size();
    // write may write only part of the buffer or be interrupted. The loop resumes on EINTR and
    // treats a zero return as a failure rather than spinning.
    while (left > 0) {
        ssize_t n = ::write(fd, cursor, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail("write");
        cursor += n;
        left -= size_t(n);
    }
    // The data must be on disk before the rename exposes it as the target.
    if (::fsync(fd) != 0)
        return fail("fsync");
    if (::close(fd) != 0) {
        error = errnoText("close");
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = errnoText("rename");
        ::unlink(temporary.c_str());
        return false;
    }
    // Syncing the folder makes the rename itself durable; a failure here is ignored, because the
    // new file is already in place.
    int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void FileDefaults::load()
{
    std::ifstream in(path_, std::ios::binary);
    if (!in)
        return; // first launch: nothing stored yet
    std::stringstream text;
    text << in.rdbuf();
    // Parsing with exceptions off yields a discarded value on bad JSON instead of throwing.
    auto json = nlohmann::json::parse(text.str(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        // Moving the bad file aside keeps the next write from overwriting it.
        std::string aside = path_ + ".corrupt-" + timestamp();
        if (::rename(path_.c_str(), aside.c_str()) == 0)
            logger_.error("settings file " + path_ + " is not a JSON object; moved it to " + aside
                + " and started from empty settings");
        else
            logger_.error("settings file " + path_ + " is not a JSON object and could not be moved aside ("
                + std::strerror(errno) + "); starting from empty settings");
        return;
    }
    for (const auto& [key, stored] : json.items()) {
        if (auto value = fromJson(stored))
            values_.emplace(key, std::move(*value));
        else {
            foreign_.emplace(key, stored.dump());
            logger_.error("settings key " + key + " holds a value of an unknown form; keeping it as it is");
        }
    }
}

std::optional<DefaultsValue> FileDefaults::object(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    if (found == values_.end())
        return std::nullopt;
    // The value is returned as a copy, so the caller holds nothing that the lock guards.
    return found->second;
}

void FileDefaults::set(const std::string& key, DefaultsValue value)
{
    std::lock_guard lock(mutex_);
    // A new value replaces any kept foreign entry of the same key.
    foreign_.erase(key);
    values_[key] = std::move(value);
    changed();
}

void FileDefaults::remove(const std::string& key)
{
    std::lock_guard lock(mutex_);
    // The sum makes both erasures run; a key present in neither triggers no write.
    bool had = values_.erase(key) + foreign_.erase(key) > 0;
    if (had)
        changed();
}

void FileDefaults::changed()
{
    ++changeGeneration_;
    wake_.notify_all();
}

std::string FileDefaults::serialize() const
{
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [key, value] : values_)
        json[key] = toJson(value);
    for (const auto& [key, raw] : foreign_)
        json[key] = nlohmann::json::parse(raw);
    return json.dump(2) + "\n";
}

void FileDefaults::flush()
{
    std::unique_lock lock(mutex_);
    // The target is the generation at the time of the call; later changes are not waited for.
    std::uint64_t target = changeGeneration_;
    if (writtenGeneration_ >= target)
        return;
    // max keeps a concurrent flush with a later target from being lowered.
    flushedGeneration_ = std::max(flushedGeneration_, target);
    wake_.notify_all();
    // A failed attempt also releases the waiter, so flush never blocks on a disk that keeps
    // failing.
    written_.wait(lock, [&] { return writtenGeneration_ >= target || attemptedGeneration_ >= target; });
}

int FileDefaults::fileWrites() const
{
    std::lock_guard lock(mutex_);
    return fileWrites_;
}

void FileDefaults::runWriter()
{
    std::unique_lock lock(mutex_);
    // Someone waits for the disk: for what was set before a flush that no attempt has covered.
    const auto awaited = [&] { return stopping_ || flushedGeneration_ > attemptedGeneration_; };
    std::optional<MonotonicTime> nextWrite; // the interval's end after the last attempt
    for (;;) {
        // Sleeps until a change is unwritten or the object is stopping.
        wake_.wait(lock, [&] { return stopping_ || changeGeneration_ > writtenGeneration_; });
        if (changeGeneration_ <= writtenGeneration_)
            return; // stopping with nothing left to write
        // Coalesce: changes within the interval after an attempt (a failed one is retried)
        // wait for its end, unless someone waits for the disk.
        if (nextWrite && !awaited())
            clock_.waitUntil(lock, wake_, *nextWrite, awaited);

        // The generation is taken with the contents under the lock. A set during the write gets a
        // higher number and so another pass.
        std::uint64_t generation = changeGeneration_;
        std::string contents = serialize();
        // The lock is released for the disk write, so readers and set() are not blocked by I/O.
        lock.unlock();
        std::string error;
        bool ok = options_.writer(path_, contents, error);
        lock.lock();

        // Recorded even on failure, so a flush waiting on this generation returns.
        attemptedGeneration_ = generation;
        if (ok) {
            writtenGeneration_ = std::max(writtenGeneration_, generation);
            ++fileWrites_;
            if (failing_)
                logger_.log("settings written to " + path_ + " again");
            failing_ = false;
        } else if (!failing_) {
            failing_ = true; // logged once per run of failures
            logger_.error("could not write settings to " + path_ + " (" + error
                + "); the previous file is kept and the write will be retried");
        }
        written_.notify_all();
        // When stopping, a failed write is not retried, so the destructor's join returns.
        if (stopping_ && !ok)
            return;
        // The interval starts after each attempt. With 200 ms, a set right after a write waits out
        // the rest of the 200 ms unless flush is called.
        nextWrite = clock_.now() + options_.minimumWriteInterval;
    }
}

} // namespace tw
