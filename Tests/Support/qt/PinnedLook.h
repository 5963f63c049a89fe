#pragma once

#include <QApplication>
#include <QByteArray>
#include <QFont>
#include <QLocale>

namespace tw::test {

// What the widget tests pin so that painted sizes and texts are the same on every machine:
// scale 1 and the locale before the application is made, the font once it is.
inline void pinScaleAndLocale()
{
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

inline void pinFont()
{
    QFont font("DejaVu Sans");
    font.setPixelSize(13);
    QApplication::setFont(font);
}

} // namespace tw::test
