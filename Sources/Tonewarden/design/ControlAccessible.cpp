/*
 * Drops an accessible description that only repeats the name, ignoring surrounding whitespace.
 */
#include "Tonewarden/design/ControlAccessible.h"

namespace tw {

QString ControlAccessible::text(QAccessible::Text kind) const
{
    QString text = QAccessibleWidget::text(kind);
    if (kind == QAccessible::Description && text.trimmed() == this->text(QAccessible::Name).trimmed())
        return {};
    return text;
}

} // namespace tw
