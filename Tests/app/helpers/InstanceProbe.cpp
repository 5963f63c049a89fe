// A launch of the program reduced to its single-instance start, for the tests that launch
// several at the same moment, or one while another quits. Usage:
//   tw-instance-probe SOCKET LATER_LAUNCHES
//   tw-instance-probe SOCKET quit
//
// Waits for a line on its standard input (so that all of them start on one signal), starts,
// and prints "first", "handed-over" or "unanswered"; before its first wait for a lock holder
// that does not answer, it prints "waiting". With LATER_LAUNCHES, the first one then waits until
// the later launches have asked it to show itself, prints "shown N" and exits; it gives up after
// ten seconds, so a lost request ends the test instead of hanging it. With "quit", the first one
// waits for the line "quit", quits its event loop as the program does, prints "quitting", and
// ends only on the line "exit": a shutdown as long as the test wants it.
#include "Tonewarden/app/SingleInstance.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>

namespace {

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void waitForLine()
{
    std::string line;
    std::getline(std::cin, line);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: tw-instance-probe SOCKET LATER_LAUNCHES|quit\n");
        return 2;
    }
    const bool quits = std::string(argv[2]) == "quit";
    const int later = quits ? 0 : std::atoi(argv[2]);
    waitForLine();

    tw::SingleInstance instance(QString::fromLocal8Bit(argv[1]));
    instance.setRetryWait([said = false](int millis) mutable {
        if (!std::exchange(said, true))
            say("waiting");
        QThread::msleep(static_cast<unsigned long>(millis));
    });
    switch (instance.start()) {
    case tw::SingleInstance::Start::handedOver:
        say("handed-over");
        return 0;
    case tw::SingleInstance::Start::unanswered:
        say("unanswered");
        return 1;
    case tw::SingleInstance::Start::first:
        break;
    }
    say("first");
    if (quits) {
        waitForLine();
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
        app.exec();
        say("quitting");
        waitForLine();
        return 0;
    }
    int shown = 0;
    auto finish = [&] {
        std::printf("shown %d\n", shown);
        app.quit();
    };
    QObject::connect(&instance, &tw::SingleInstance::showRequested, &app, [&] {
        if (++shown == later)
            finish();
    });
    if (later == 0) {
        say("shown 0");
        return 0;
    }
    QTimer::singleShot(10000, &app, finish);
    return app.exec();
}
