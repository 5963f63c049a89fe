/*
 * Picks the tone of the panel the status item sits on and draws the glyph for it: a listed
 * dark-panel desktop decides first, otherwise the palette's window lightness does, and icon paints
 * the artwork in that tone's ink.
 */
#include "Tonewarden/shell/StatusItemIcon.h"

#include "Tonewarden/design/ApplicationLook.h"
#include "Tonewarden/design/BrandIconImage.h"

#include <QStringList>

namespace tw {

StatusItemIcon::Panel StatusItemIcon::panel(const QString& currentDesktop, const QPalette& desktopPalette)
{
    static const QStringList darkPanelDesktops { "gnome", "unity", "x-cinnamon", "cinnamon", "budgie" };
    // Each colon-separated entry is trimmed and lowercased before the lookup, so "Budgie:GNOME"
    // counts as dark through either entry.
    for (const QString& desktop : currentDesktop.split(':', Qt::SkipEmptyParts)) {
        if (darkPanelDesktops.contains(desktop.trimmed().toLower()))
            return Panel::dark;
    }
    // A window colour with lightness of 0.5 or more counts as light.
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
    QColor ink = glyphColor(panel);
    QString name = QIcon::hasThemeIcon(symbolicName) ? QString(symbolicName) : QString();
    return BrandIconImage::statusBar(largestSize).icon([ink](QIcon::Mode) { return ink; }, name);
}

} // namespace tw
