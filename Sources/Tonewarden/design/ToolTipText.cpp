/*
 * Shows strings from outside the program literally in tooltips. shownExactly escapes the text and
 * wraps it in a pre-wrap paragraph. set stores that as the tooltip and the raw text as the
 * accessible description. show displays it once without storing it, and answer does the same from
 * inside a widget's event handler for tooltip requests.
 */
#include "Tonewarden/design/ToolTipText.h"

#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

namespace tw {

namespace {
    // pre-wrap keeps spaces and line breaks as written and still wraps a long line.
    QString shownExactly(const QString& text)
    {
        // Kept empty rather than wrapped, so set clears the tooltip instead of giving it an empty
        // paragraph.
        if (text.isEmpty())
            return text;
        return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
    }
}

void ToolTipText::set(QWidget& widget, const QString& text)
{
    QString tip = shownExactly(text);
    // Each property is written only when it differs.
    if (widget.toolTip() != tip)
        widget.setToolTip(tip);
    if (widget.accessibleDescription() != text)
        widget.setAccessibleDescription(text);
}

void ToolTipText::show(QWidget& widget, const QPoint& globalPosition, const QString& text)
{
    QToolTip::showText(globalPosition, shownExactly(text), &widget, widget.rect());
}

bool ToolTipText::answer(QWidget& widget, QEvent* event, const QString& text)
{
    if (event->type() != QEvent::ToolTip || text.isEmpty())
        return false;
    // The tooltip window is tied to the widget's rect, so it closes when the pointer leaves the
    // widget.
    show(widget, static_cast<QHelpEvent*>(event)->globalPos(), text);
    return true;
}

} // namespace tw
