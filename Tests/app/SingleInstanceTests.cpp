#include "Tonewarden/app/PrivateDirectory.h"
#include "Tonewarden/app/SingleInstance.h"

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tw::test {

namespace {
    QString uniqueName(const char* what)
    {
        return QStringLiteral("tonewarden-test-%1-%2").arg(::getpid()).arg(what);
    }

    void send(const QString& name, const QByteArray& bytes)
    {
        QLocalSocket socket;
        socket.connectToServer(name);
        ASSERT_TRUE(socket.waitForConnected(1000));
        socket.write(bytes);
        socket.waitForBytesWritten(1000);
        socket.disconnectFromServer();
    }
}

// Sets an environment variable for as long as it lives (unset when `value` is null).
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QByteArray& value)
        : name_(name), saved_(qgetenv(name)), wasSet_(qEnvironmentVariableIsSet(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (wasSet_)
            qputenv(name_, saved_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    QByteArray saved_;
    bool wasSet_;
};

// The test's working directory again once a case that moved it ends, however it ends.
struct WorkingDirectoryKept {
    QString path = QDir::currentPath();
    ~WorkingDirectoryKept() { QDir::setCurrent(path); }
};

// A directory is trusted with the lock only when nobody else can enter or write it.
TEST(PrivateDirectory, TrustsOnlyADirectoryOfTheUsersOwnClosedToOthers)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString path = root.filePath("private");
    ASSERT_TRUE(PrivateDirectory::ensure(path, ::geteuid()));
    ASSERT_TRUE(QDir(root.path()).mkdir("open"));
    ::chmod(QFile::encodeName(root.filePath("open")).constData(), 0755);
    QFile(root.filePath("file")).open(QIODevice::WriteOnly);
    QFile::link(path, root.filePath("link"));
    using Verdict = PrivateDirectory::Verdict;
    struct Case {
        const char* name;
        uid_t owner;
        Verdict verdict;
    };
    for (const Case& c : { Case { "private", ::geteuid(), Verdict::isPrivate },
             Case { "private", ::geteuid() + 1, Verdict::ownedByAnother }, Case { "open", ::geteuid(), Verdict::openToOthers },
             Case { "file", ::geteuid(), Verdict::notADirectory }, Case { "link", ::geteuid(), Verdict::notADirectory },
             Case { "missing", ::geteuid(), Verdict::missing } })
        EXPECT_EQ(PrivateDirectory::check(root.filePath(c.name), c.owner), c.verdict) << c.name << " for " << c.owner;
    const WorkingDirectoryKept kept;
    QDir::setCurrent(root.path());
    EXPECT_EQ(PrivateDirectory::check("private", ::geteuid()), Verdict::relative) << "whatever it names now";
    EXPECT_FALSE(PrivateDirectory::ensure("made", ::geteuid()));
    EXPECT_FALSE(QFileInfo::exists(root.filePath("made"))) << "nothing is made where a relative path points";
    EXPECT_FALSE(PrivateDirectory::ensure(root.filePath("open"), ::geteuid())) << "an open directory is not made private";
    EXPECT_EQ(PrivateDirectory::check(root.filePath("open"), ::geteuid()), Verdict::openToOthers);
}

// The lock and socket live in the user's runtime directory when it is private, else in a
// private directory the program makes in the user's own cache; never in a shared place another
// user could take first. With neither, the launch runs alone and says so.
TEST(SingleInstance, TheDefaultSocketIsInADirectoryOnlyTheUserCanWrite)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString runtime = root.filePath("runtime");
    const QString cache = root.filePath("cache");
    const QString fallback = QDir(cache).filePath("tonewarden/runtime");
    const QString instance = "app.tonewarden.instance";
    const WorkingDirectoryKept kept;
    struct Case {
        const char* what;
        QByteArray runtimeVariable;
        mode_t runtimeMode; // 0: none made
        mode_t fallbackMode; // 0: none there yet
        QString expected;
    };
    for (const Case& c : {
             Case { "private runtime directory", runtime.toUtf8(), 0700, 0, QDir(runtime).filePath(instance) },
             Case { "no XDG_RUNTIME_DIR", QByteArray(), 0, 0, QDir(fallback).filePath(instance) },
             Case { "runtime directory open to others", runtime.toUtf8(), 0755, 0, QDir(fallback).filePath(instance) },
             Case { "runtime directory that is not there", runtime.toUtf8(), 0, 0700, QDir(fallback).filePath(instance) },
             // The private directory it names from the working directory of the moment is not taken.
             Case { "relative XDG_RUNTIME_DIR", "runtime", 0700, 0, QDir(fallback).filePath(instance) },
             Case { "no runtime directory and an open fallback", QByteArray(), 0, 0777, QString() },
         }) {
        SCOPED_TRACE(c.what);
        QDir(root.path()).removeRecursively();
        QDir().mkpath(root.path());
        QDir::setCurrent(root.path());
        if (c.runtimeMode) {
            QDir().mkpath(runtime);
            ::chmod(QFile::encodeName(runtime).constData(), c.runtimeMode);
        }
        if (c.fallbackMode) {
            QDir().mkpath(fallback);
            ::chmod(QFile::encodeName(fallback).constData(), c.fallbackMode);
        }
        ScopedEnvironment runtimeVariable("XDG_RUNTIME_DIR", c.runtimeVariable);
        ScopedEnvironment cacheVariable("XDG_CACHE_HOME", cache.toUtf8());
        EXPECT_EQ(SingleInstance::defaultSocketName(), c.expected);
        SingleInstance first;
        ASSERT_EQ(first.start(), SingleInstance::Start::first);
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(QDir(fallback).filePath(instance + ".lock"))) << "nothing in an open directory";
            continue;
        }
        EXPECT_EQ(PrivateDirectory::check(QFileInfo(c.expected).path(), ::geteuid()), PrivateDirectory::Verdict::isPrivate);
        EXPECT_TRUE(QFileInfo::exists(c.expected));
        EXPECT_TRUE(QFileInfo::exists(c.expected + ".lock"));
        SingleInstance second;
        EXPECT_EQ(second.start(), SingleInstance::Start::handedOver);
    }
}

TEST(SingleInstance, TheFirstInstanceListensAndASecondOneHandsOff)
{
    const QString name = uniqueName("handoff");
    SingleInstance first(name);
    EXPECT_FALSE(first.handOffToRunningInstance(200)) << "nobody is running yet";
    ASSERT_EQ(first.start(), SingleInstance::Start::first);
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    SingleInstance second(name);
    EXPECT_EQ(second.start(), SingleInstance::Start::handedOver);
    EXPECT_TRUE(shown.wait(2000));
    EXPECT_EQ(shown.count(), 1);
}

TEST(SingleInstance, OnlyTheShowMessageIsActedOn)
{
    const QString name = uniqueName("messages");
    SingleInstance first(name);
    ASSERT_TRUE(first.listen());
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    for (const QByteArray& other : { QByteArray("quit\n"), QByteArray("show"), QByteArray("show\nshow\n"),
             QByteArray("SHOW\n"), QByteArray(4096, 'x') })
        send(name, other);
    // The server handles connections in the order they came, so once the real request has
    // been acted on, the others have been read and dropped.
    send(name, SingleInstance::showMessage);
    EXPECT_TRUE(shown.wait(2000));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.count(), 1);
}

TEST(SingleInstance, ASocketLeftByACrashedInstanceIsTakenOver)
{
    const QString name = uniqueName("stale");
    const QString path = QDir(QDir::tempPath()).filePath(name);
    {
        // A socket file nobody listens on any more, as a crashed instance leaves it (its lock
        // went with its process).
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray encoded = QFile::encodeName(path);
        ASSERT_LT(std::size_t(encoded.size()), sizeof(address.sun_path));
        std::memcpy(address.sun_path, encoded.constData(), std::size_t(encoded.size()));
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
    }
    ASSERT_TRUE(QFileInfo::exists(path));
    SingleInstance next(name);
    EXPECT_FALSE(next.handOffToRunningInstance(200));
    ASSERT_EQ(next.start(), SingleInstance::Start::first);
    SingleInstance later(name);
    EXPECT_TRUE(later.handOffToRunningInstance());
}

// Only the running instance listens on the socket and removes it: a second one that tries to
// listen does not take the name, and its end leaves the socket to the running one.
TEST(SingleInstance, OnlyTheRunningInstanceHoldsTheSocket)
{
    const QString name = uniqueName("holder");
    SingleInstance first(name);
    ASSERT_TRUE(first.listen());
    QSignalSpy shown(&first, &SingleInstance::showRequested);
    {
        SingleInstance second(name);
        EXPECT_FALSE(second.listen()) << "a second instance took over the socket";
    }
    SingleInstance third(name);
    EXPECT_TRUE(third.handOffToRunningInstance()) << "the second one's end removed the running one's socket";
    EXPECT_TRUE(shown.wait(2000));
}

// Two launches at the same moment: the one that took the lock is still setting up when the
// other finds the lock taken and nobody listening yet. The later one tries again until the
// first listens, hands its request over, and never runs itself.
TEST(SingleInstance, ALaunchWhileTheFirstIsStillStartingHandsOverOnceItListens)
{
    const QString name = uniqueName("starting");
    SingleInstance first(name);
    ASSERT_TRUE(first.claim());
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    SingleInstance second(name);
    int waits = 0;
    second.setRetryWait([&](int millis) {
        EXPECT_EQ(millis, SingleInstance::handOffRetryMillis);
        if (++waits == 3) {
            EXPECT_TRUE(first.listen());
        }
    });
    EXPECT_EQ(second.start(), SingleInstance::Start::handedOver);
    EXPECT_EQ(waits, 3);
    EXPECT_TRUE(shown.wait(2000));
    EXPECT_EQ(shown.count(), 1);
    EXPECT_FALSE(second.listen());

    // A lock holder that never answers is given up on after a bounded number of tries.
    SingleInstance silent(uniqueName("silent"));
    ASSERT_TRUE(silent.claim());
    SingleInstance fourth(uniqueName("silent"));
    int tries = 0;
    fourth.setRetryWait([&](int) { ++tries; });
    EXPECT_EQ(fourth.start(), SingleInstance::Start::unanswered);
    EXPECT_EQ(tries, SingleInstance::handOffTries - 1);
}

// The running instance quits: the next launch takes its place.
TEST(SingleInstance, TheNextLaunchRunsOnceTheRunningOneQuits)
{
    const QString name = uniqueName("next");
    auto first = std::make_unique<SingleInstance>(name);
    ASSERT_EQ(first->start(), SingleInstance::Start::first);
    first.reset();
    SingleInstance next(name);
    EXPECT_EQ(next.start(), SingleInstance::Start::first);
}

// The running instance's quit has begun: it no longer answers, but holds the lock until its
// process ends. A launch in that time does not hand over to it; it waits, and runs once the
// lock is free.
TEST(SingleInstance, ALaunchWhileTheRunningOneQuitsRunsOnceItHasEnded)
{
    const QString name = uniqueName("quitting");
    auto quitting = std::make_unique<SingleInstance>(name);
    ASSERT_EQ(quitting->start(), SingleInstance::Start::first);
    quitting->stopAnswering();
    EXPECT_FALSE(QFileInfo::exists(QDir(QDir::tempPath()).filePath(name))) << "the socket outlives the quit";

    SingleInstance next(name);
    int waits = 0;
    next.setRetryWait([&](int millis) {
        EXPECT_EQ(millis, SingleInstance::handOffRetryMillis);
        if (++waits == 3)
            quitting.reset(); // its process ends
    });
    EXPECT_EQ(next.start(), SingleInstance::Start::first);
    EXPECT_EQ(waits, 3);
    QSignalSpy shown(&next, &SingleInstance::showRequested);
    SingleInstance later(name);
    EXPECT_EQ(later.start(), SingleInstance::Start::handedOver);
    EXPECT_TRUE(shown.wait(2000));
}

namespace {
    // The next line a probe prints, or "" once it has ended without one.
    std::string nextLine(QProcess& probe)
    {
        while (!probe.canReadLine() && probe.waitForReadyRead(5000)) { }
        return probe.readLine().trimmed().toStdString();
    }

    bool ends(QProcess& probe)
    {
        return probe.state() == QProcess::NotRunning || probe.waitForFinished(5000);
    }
}

// Quit, then start again at once, as separate processes: the application's quit itself closes
// the socket, so the launch made while the running instance shuts down waits for it to end and
// then runs.
TEST(SingleInstance, QuitAndStartAgainAtOnceLeavesOneRunning)
{
    const QString name = uniqueName("relaunch");
    QProcess running;
    running.start(TONEWARDEN_INSTANCE_PROBE, { name, "quit" });
    ASSERT_TRUE(running.waitForStarted(5000));
    running.write("go\n");
    ASSERT_EQ(nextLine(running), "first");
    running.write("quit\n");
    ASSERT_EQ(nextLine(running), "quitting");

    QProcess next;
    next.start(TONEWARDEN_INSTANCE_PROBE, { name, "0" });
    ASSERT_TRUE(next.waitForStarted(5000));
    next.write("go\n");
    EXPECT_EQ(nextLine(next), "waiting") << "handed over to an instance that is quitting";
    running.write("exit\n");
    ASSERT_TRUE(ends(running));
    EXPECT_EQ(nextLine(next), "first");
    ASSERT_TRUE(ends(next));
    EXPECT_EQ(next.exitCode(), 0);
}

// Separate processes launched on one signal, as autostart and session restore do at login:
// exactly one runs, and it receives every other one's request.
TEST(SingleInstance, LaunchesAtTheSameMomentLeaveExactlyOneRunning)
{
    constexpr int launches = 4;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const QString name = uniqueName(("race" + std::to_string(round)).c_str());
        std::vector<std::unique_ptr<QProcess>> probes;
        for (int launch = 0; launch < launches; ++launch) {
            auto probe = std::make_unique<QProcess>();
            probe->start(TONEWARDEN_INSTANCE_PROBE, { name, QString::number(launches - 1) });
            ASSERT_TRUE(probe->waitForStarted(5000));
            probes.push_back(std::move(probe));
        }
        // Written to all first, then handed to the pipes one after another at once.
        for (auto& probe : probes)
            probe->write("go\n");
        for (auto& probe : probes)
            ASSERT_TRUE(probe->waitForBytesWritten(5000));
        std::map<QString, int> outcomes;
        for (auto& probe : probes) {
            ASSERT_TRUE(probe->waitForFinished(15000));
            for (const QByteArray& line : probe->readAllStandardOutput().split('\n'))
                if (!line.isEmpty())
                    ++outcomes[QString::fromUtf8(line)];
        }
        EXPECT_EQ(outcomes["first"], 1);
        EXPECT_EQ(outcomes["handed-over"], launches - 1);
        EXPECT_EQ(outcomes[QStringLiteral("shown %1").arg(launches - 1)], 1) << "every request reached the running one";
    }
}

} // namespace tw::test
