// Entry point of the widget tests: a QApplication on the offscreen platform with the font,
// locale and scale pinned, so painted sizes and texts are the same on every machine.
#include <gmock/gmock.h>

#include <QApplication>
#include <QFont>
#include <QLocale>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication app(argc, argv);
    QFont font("DejaVu Sans");
    font.setPixelSize(13);
    QApplication::setFont(font);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
