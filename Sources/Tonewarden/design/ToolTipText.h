#pragma once

#include <QString>

#include <string>

class QEvent;
class QPoint;
class QWidget;

namespace tw {

// The tooltip of a widget whose text holds outside strings (application, device and profile
// names, tab addresses). Qt reads a tooltip as rich text when it looks like markup, and
// folds runs of spaces in rich text; it also hands a widget's tooltip to assistive
// technology as its description when it has none. So the tooltip is rich text that keeps
// every character and space as written (an "&", a "<", two spaces, a line break), and the
// widget's accessible description is the same text, plain. Fixed texts may go through it
// too; an empty text clears both. Main thread only.
class ToolTipText {
public:
    ToolTipText() = delete;

    static void set(QWidget& widget, const QString& text);
    static void set(QWidget& widget, const std::string& text) { set(widget, QString::fromStdString(text)); }
    // Shows `text` as written in the tooltip window for `widget`, at `globalPosition`, without
    // making it the widget's tooltip (nor, so, its description): for a widget that shows the
    // tooltip itself when asked.
    static void show(QWidget& widget, const QPoint& globalPosition, const QString& text);
    // Answers a tooltip request (QEvent::ToolTip) for `widget` by showing `text`: the whole of
    // a text the widget shows cut, which assistive technology already reads once (as a name)
    // and must not read again as the widget's description. False, leaving the event to the
    // widget, for other events and an empty text.
    static bool answer(QWidget& widget, QEvent* event, const QString& text);
};

} // namespace tw
