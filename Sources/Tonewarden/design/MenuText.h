#pragma once

#include <QString>

#include <string>

namespace tw {

// Menu item texts from outside strings (device, profile, application names): "&" would mark
// a shortcut letter in a menu, so it is doubled and shows as written.
class MenuText {
public:
    MenuText() = delete;

    static QString escaped(const QString& text);
    static QString escaped(const std::string& text) { return escaped(QString::fromStdString(text)); }
};

} // namespace tw
