// The settings file: types survive a restart, bursts are coalesced, failures and corrupt files
// never cost the user what was saved.
#include "Platform/linux/FileDefaults.h"
#include "Platform/simulated/CapturingLogSink.h"
#include "Support/ManualClock.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;

namespace tw::test {

namespace {
    // A missing file leaves the stream failed, so it reads as an empty string.
    std::string readFile(const fs::path& path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
}

struct FileDefaultsTest : testing::Test {
    fs::path dir;
    fs::path file;
    CapturingLogSink log;

    void SetUp() override
    {
        // The test name is part of the path, so each test gets its own folder; the "tonewarden"
        // subfolder is not created here, so tests that save rely on FileDefaults to create it.
        dir = fs::temp_directory_path() / ("tonewarden-defaults-" + std::to_string(::getpid()) + "-"
                  + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        file = dir / "tonewarden" / "defaults.json";
    }
    void TearDown() override { fs::remove_all(dir); }

    FileDefaults::Options options(FileDefaults::FileWriter writer = {}, Clock* clock = nullptr)
    {
        FileDefaults::Options o;
        o.logSink = &log;
        o.writer = std::move(writer);
        o.clock = clock;
        return o;
    }

    // Writes the file for real, failing while `failing` is set, and keeps when (on its clock)
    // each attempt came.
    struct RecordingWriter {
        ManualClock clock;
        // Atomic because the test thread sets it while the writer may be running on another
        // thread.
        std::atomic<bool> failing { false };
        std::mutex mutex;
        std::condition_variable attempted;
        std::vector<std::chrono::milliseconds> times; // guarded by mutex

        FileDefaults::FileWriter writer()
        {
            // The lambda captures this, so the RecordingWriter must outlive the FileDefaults using
            // it; each test declares it first so that it is destroyed last.
            return [this](const std::string& path, const std::string& contents, std::string& error) {
                // When failing, the file is left untouched and the error text is what the log
                // message must contain.
                bool ok = !failing;
                if (ok)
                    ok = FileDefaults::writeFileAtomically(path, contents, error);
                else
                    error = "No space left on device";
                {
                    std::lock_guard lock(mutex);
                    // Times are taken on the manual clock, so they depend only on how far the test
                    // advanced it.
                    times.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(clock.elapsed()));
                }
                // Notified after the lock is released, so a woken waiter can take the mutex at
                // once.
                attempted.notify_all();
                return ok;
            };
        }
        // Waits (in real time, up to five seconds) until `count` attempts were made.
        bool awaitAttempts(std::size_t count)
        {
            std::unique_lock lock(mutex);
            // The predicate also covers attempts made before the wait began, as well as spurious
            // wakeups.
            return attempted.wait_for(lock, 5s, [&] { return times.size() >= count; });
        }
        std::vector<std::chrono::milliseconds> attemptTimes()
        {
            std::lock_guard lock(mutex);
            return times;
        }
    };
};

TEST_F(FileDefaultsTest, EveryTypeRoundTripsThroughTheFile)
{
    const Data bytes { 0x00, 0xff, 0x10, 0x7b, 0x22 };
    {
        // No flush is called, so the reread below relies on destruction saving whatever is
        // pending.
        FileDefaults defaults(file.string(), options());
        defaults.setBool("flag", true);
        defaults.setBool("off", false);
        defaults.setInteger("count", -42);
        defaults.setInteger("big", INT64_MAX);
        defaults.setDouble("gain", 0.7);
        defaults.setDouble("whole", 1.0);
        defaults.setString("text", "Kopfhörer \"Bose\"");
        // A string shaped like the file's own encoding of data must come back as a string, not as
        // data.
        defaults.setString("looksLikeData", "{\"$data\":\"AA==\"}");
        defaults.setData("blob", bytes);
        defaults.setData("empty", {});
        defaults.setData("json", dataFromString("[{\"a\":1}]"));
    }
    FileDefaults reread(file.string(), options());
    EXPECT_EQ(reread.object("flag"), DefaultsValue(true));
    EXPECT_EQ(reread.object("off"), DefaultsValue(false));
    EXPECT_EQ(reread.object("count"), DefaultsValue(std::int64_t(-42)));
    EXPECT_EQ(reread.object("big"), DefaultsValue(std::int64_t(INT64_MAX)));
    EXPECT_EQ(reread.object("gain"), DefaultsValue(0.7));
    // 1.0 is written and read back as a double, not an integer.
    EXPECT_EQ(reread.object("whole"), DefaultsValue(1.0)) << "a double stays a double";
    EXPECT_EQ(reread.object("text"), DefaultsValue(std::string("Kopfhörer \"Bose\"")));
    EXPECT_EQ(reread.object("looksLikeData"), DefaultsValue(std::string("{\"$data\":\"AA==\"}")));
    EXPECT_EQ(reread.object("blob"), DefaultsValue(bytes));
    EXPECT_EQ(reread.object("empty"), DefaultsValue(Data {}));
    EXPECT_EQ(reread.object("json"), DefaultsValue(dataFromString("[{\"a\":1}]"))) << "data is not a string";
    EXPECT_EQ(reread.stringValue("json"), std::nullopt);

    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Only the owner may read or write the settings file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(FileDefaultsTest, RemovedKeysStayRemovedAfterARestart)
{
    {
        FileDefaults defaults(file.string(), options());
        defaults.setString("a", "1");
        defaults.setString("b", "2");
        // The flush writes both keys and the removal comes after it, so only destruction can save
        // the removal.
        defaults.flush();
        defaults.remove("a");
    }
    FileDefaults reread(file.string(), options());
    EXPECT_EQ(reread.object("a"), std::nullopt);
    EXPECT_EQ(reread.stringValue("b"), "2");
}

TEST_F(FileDefaultsTest, ABurstOfWritesIsCoalescedIntoOneAtTheIntervalsEndAndTheLastValueWins)
{
    RecordingWriter recording;
    FileDefaults defaults(file.string(), options(recording.writer(), &recording.clock));
    defaults.setDouble("tonewarden.masterGain", 0.0);
    // Nothing has been written yet, so this write happens at 0ms on the clock.
    defaults.flush(); // at once: nothing was written before
    // The 1000 changes all fall inside the interval after that write, and the last one sets the
    // value to 1000/1000 = 1.0.
    for (int step = 1; step <= 1000; ++step)
        defaults.setDouble("tonewarden.masterGain", step / 1000.0);
    // The writer waits for the interval's end on the clock, however long that takes in real time.
    auto deadline = recording.clock.awaitWaiter();
    ASSERT_TRUE(deadline) << "the writer does not wait for the interval";
    // The deadline is the first write at 0ms plus an interval of 200ms.
    EXPECT_EQ(deadline->time_since_epoch(), 200ms);
    // At 199ms the interval has not ended, so only the first write has happened.
    recording.clock.advance(199ms);
    EXPECT_EQ(defaults.fileWrites(), 1) << "written before the interval's end";
    recording.clock.advance(1ms);
    ASSERT_TRUE(recording.awaitAttempts(2));
    EXPECT_THAT(recording.attemptTimes(), ElementsAre(0ms, 200ms)) << "one write for the first change, one for the rest";
    EXPECT_THAT(readFile(file), HasSubstr("\"tonewarden.masterGain\": 1.0"));
}

TEST_F(FileDefaultsTest, AFailedWriteKeepsThePreviousFileAndIsRetriedAtTheIntervalsEnd)
{
    RecordingWriter recording;
    FileDefaults defaults(file.string(), options(recording.writer(), &recording.clock));
    defaults.setString("profile", "saved");
    defaults.flush();
    const std::string before = readFile(file);
    // Advancing 1s puts the next change outside the first write's interval, so its flush tries at
    // once, at 1000ms.
    recording.clock.advance(1s);

    recording.failing = true;
    defaults.setString("profile", "lost?");
    // The write fails, yet the file keeps the earlier contents, memory keeps "lost?", and exactly
    // one FileDefaults message carries the error.
    defaults.flush(); // returns once the write was tried
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(defaults.stringValue("profile"), "lost?") << "memory keeps the new value";
    ASSERT_EQ(log.messages("FileDefaults").size(), 1u);
    EXPECT_THAT(log.messages("FileDefaults").front(), HasSubstr("No space left on device"));

    // Retried without a further change, an interval after the failure.
    recording.failing = false;
    auto deadline = recording.clock.awaitWaiter();
    ASSERT_TRUE(deadline) << "the writer does not wait for the interval";
    // The retry waits until the failed attempt at 1000ms plus the 200ms interval.
    EXPECT_EQ(deadline->time_since_epoch(), 1200ms);
    recording.clock.advance(200ms);
    ASSERT_TRUE(recording.awaitAttempts(3));
    EXPECT_THAT(recording.attemptTimes(), ElementsAre(0ms, 1000ms, 1200ms));
    // The writer counts and logs the attempt just after the file is written: waited for in real
    // time, up to five seconds.
    for (const auto until = std::chrono::steady_clock::now() + 5s;
         defaults.fileWrites() < 2 && std::chrono::steady_clock::now() < until;)
        std::this_thread::yield();
    // Three attempts but two writes: the failed attempt is not counted.
    EXPECT_EQ(defaults.fileWrites(), 2);
    EXPECT_THAT(log.messages("FileDefaults").back(), HasSubstr("written to"));
    FileDefaults reread(file.string(), options());
    EXPECT_EQ(reread.stringValue("profile"), "lost?");
}

TEST_F(FileDefaultsTest, TheRealWriterLeavesNoTemporaryFilesBehind)
{
    {
        FileDefaults defaults(file.string(), options());
        defaults.setString("a", "b");
    }
    std::vector<std::string> names;
    // After destruction only defaults.json is left in the folder.
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        names.push_back(entry.path().filename().string());
    EXPECT_THAT(names, testing::ElementsAre("defaults.json"));
}

TEST_F(FileDefaultsTest, ACorruptFileIsMovedAsideAndTheProgramStartsEmpty)
{
    fs::create_directories(file.parent_path());
    // The three contents are JSON cut off mid-object, an array where an object is expected, and
    // bytes that are not text.
    for (const char* content : { "{\"tonewarden.masterGain\": 0.5,", "[1, 2, 3]", "\xff\xfe garbage" }) {
        std::ofstream(file) << content;
        // The log is cleared each round so that exactly one message belongs to this file.
        log.clear();
        {
            FileDefaults defaults(file.string(), options());
            EXPECT_EQ(defaults.object("tonewarden.masterGain"), std::nullopt) << content;
            ASSERT_EQ(log.messages().size(), 1u);
            EXPECT_THAT(log.messages().front(), HasSubstr("moved it to"));
        }
        bool asideFound = false;
        for (const auto& entry : fs::directory_iterator(file.parent_path())) {
            auto name = entry.path().filename().string();
            // rfind from position 0 is a prefix test for the moved-aside name.
            if (name.rfind("defaults.json.corrupt-", 0) == 0) {
                asideFound = readFile(entry.path()) == content;
                // The aside file is deleted so the next round finds only its own.
                fs::remove(entry.path());
            }
        }
        EXPECT_TRUE(asideFound) << content;
    }
}

TEST_F(FileDefaultsTest, EntriesOfAnUnknownFormAreKeptAsTheyAre)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << R"({"future.setting": {"nested": [1, 2]}, "known": "yes"})";
    {
        FileDefaults defaults(file.string(), options());
        // An entry whose form is not understood cannot be read, yet it survives a save of the
        // other keys.
        EXPECT_EQ(defaults.object("future.setting"), std::nullopt);
        defaults.setString("known", "changed");
    }
    const std::string text = readFile(file);
    EXPECT_THAT(text, HasSubstr("\"nested\""));
    EXPECT_THAT(text, HasSubstr("\"changed\""));
}

TEST(FileDefaultsPath, FollowsXdgConfigHome)
{
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // The value is copied because the following setenv calls may invalidate the pointer getenv
    // returned.
    std::string restore = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/xdg-config", 1);
    EXPECT_EQ(FileDefaults::defaultPath(), "/tmp/xdg-config/tonewarden/defaults.json");
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(FileDefaults::defaultPath(), "/home/someone/.config/tonewarden/defaults.json");
    if (saved)
        ::setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace tw::test
