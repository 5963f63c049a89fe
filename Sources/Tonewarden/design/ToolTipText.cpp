#include "Tonewarden/design/ToolTipText.h"

#include <QTextDocument>

namespace tw {

QString ToolTipText::plain(const QString& text)
{
    if (text.isEmpty())
        return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

} // namespace tw
