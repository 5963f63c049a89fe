#include "Tonewarden/shell/StatusItemIcon.h"

#include "Tonewarden/design/ApplicationLook.h"
#include "Tonewarden/design/BrandIconImage.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QStringList>

namespace tw {

StatusItemIcon::Panel StatusItemIcon::panel(const QString& currentDesktop, const QPalette& desktopPalette)
{
    static const QStringList darkPanelDesktops { "gnome", "unity", "x-cinnamon", "cinnamon", "budgie" };
    for (const QString& desktop : currentDesktop.split(':', Qt::SkipEmptyParts)) {
        if (darkPanelDesktops.contains(desktop.trimmed().toLower()))
            return Panel::dark;
    }
    return desktopPalette.color(QPalette::Active, QPalette::Window).lightnessF() >= 0.5 ? Panel::light : Panel::dark;
}

StatusItemIcon::Panel StatusItemIcon::currentPanel()
{
    return panel(qEnvironmentVariable("XDG_CURRENT_DESKTOP"), ApplicationLook::desktopPalette());
}

QColor StatusItemIcon::glyphColor(Panel panel)
{
    return panel == Panel::light ? QColor(0x24, 0x24, 0x24) : QColor(Qt::white);
}

QIcon StatusItemIcon::icon(Panel panel)
{
    return icon(panel, statusNotifierHostRegistered());
}

QIcon StatusItemIcon::icon(Panel panel, bool statusNotifierHost)
{
    if (statusNotifierHost && QIcon::hasThemeIcon(symbolicName))
        return QIcon::fromTheme(symbolicName);
    return drawn(panel);
}

bool StatusItemIcon::statusNotifierHostRegistered()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusInterface watcher("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", bus);
    return watcher.isValid() && watcher.property("IsStatusNotifierHostRegistered").toBool();
}

QIcon StatusItemIcon::drawn(Panel panel)
{
    // A 14-point glyph on the 16-point square status areas expect; the icon renders sharp at
    // any size they ask for (22 and 24 on most panels).
    return BrandIconImage::statusBar(14).withSize(QSizeF(16, 16)).icon(glyphColor(panel));
}

} // namespace tw
