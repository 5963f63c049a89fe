/*
 * Only constructs the QObject; the header's inline post method emits the signal.
 */
#include "Tonewarden/shell/ShellNotifications.h"

namespace tw {

ShellNotifications::ShellNotifications(QObject* parent)
    : QObject(parent)
{
}

} // namespace tw
