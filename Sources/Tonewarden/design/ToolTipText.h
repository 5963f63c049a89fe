#pragma once

#include <QString>

#include <string>

namespace tw {

// Tooltips that hold outside strings (application and profile names, tab addresses). A tooltip
// is shown as rich text when it looks like markup, and as written otherwise, so an escaped
// name like "AT&amp;T" showed its entity. The text is made rich text that shows exactly as
// written, whatever it holds.
class ToolTipText {
public:
    ToolTipText() = delete;

    static QString plain(const QString& text);
    static QString plain(const std::string& text) { return plain(QString::fromStdString(text)); }
};

} // namespace tw
