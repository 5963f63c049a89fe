/*
 * Doubles every ampersand so the menu shows it as written.
 */
#include "Tonewarden/design/MenuText.h"

namespace tw {

QString MenuText::escaped(const QString& text)
{
    QString out = text;
    out.replace('&', "&&");
    return out;
}

} // namespace tw
