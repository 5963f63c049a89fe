#pragma once

#include <QString>
#include <QTextDocument>

namespace tw::test {

// What a tooltip shows: Qt reads its text as rich text when it looks like markup, and as
// written otherwise.
inline QString shownToolTip(const QString& tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

} // namespace tw::test
