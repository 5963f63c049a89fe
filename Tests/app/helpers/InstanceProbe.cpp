// A launch of the program reduced to its single-instance start, for the tests that launch
// several at the same moment. Usage: tw-instance-probe SOCKET LATER_LAUNCHES
//
// Waits for a line on its standard input (so that all of them start on one signal), starts,
// and prints "first", "handed-over" or "unanswered". The first one then waits until the later
// launches have asked it to show itself, prints "shown N" and exits; it gives up after ten
// seconds, so a lost request ends the test instead of hanging it.
#include "Tonewarden/app/SingleInstance.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: tw-instance-probe SOCKET LATER_LAUNCHES\n");
        return 2;
    }
    const int later = std::atoi(argv[2]);
    std::string go;
    std::getline(std::cin, go);

    tw::SingleInstance instance(QString::fromLocal8Bit(argv[1]));
    switch (instance.start()) {
    case tw::SingleInstance::Start::handedOver:
        std::printf("handed-over\n");
        return 0;
    case tw::SingleInstance::Start::unanswered:
        std::printf("unanswered\n");
        return 1;
    case tw::SingleInstance::Start::first:
        break;
    }
    std::printf("first\n");
    std::fflush(stdout);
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
        std::printf("shown 0\n");
        return 0;
    }
    QTimer::singleShot(10000, &app, finish);
    return app.exec();
}
