// Entry point of the widget tests: a QApplication on the offscreen platform with the font,
// locale and scale pinned, so painted sizes and texts are the same on every machine.
#include "PinnedLook.h"

#include <gmock/gmock.h>

#include <QApplication>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    tw::test::pinScaleAndLocale();
    QApplication app(argc, argv);
    tw::test::pinFont();
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
