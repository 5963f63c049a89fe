#include "Tonewarden/design/ToolTipText.h"

#include <QToolTip>
#include <QWidget>

namespace tw {

namespace {
    // pre-wrap keeps spaces and line breaks as written and still wraps a long line.
    QString shownExactly(const QString& text)
    {
        if (text.isEmpty())
            return text;
        return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
    }
}

void ToolTipText::set(QWidget& widget, const QString& text)
{
    QString tip = shownExactly(text);
    if (widget.toolTip() != tip)
        widget.setToolTip(tip);
    if (widget.accessibleDescription() != text)
        widget.setAccessibleDescription(text);
}

void ToolTipText::show(QWidget& widget, const QPoint& globalPosition, const QString& text)
{
    QToolTip::showText(globalPosition, shownExactly(text), &widget, widget.rect());
}

} // namespace tw
