#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QString>

namespace tw {

// The status item's image, made to be seen on the panel it sits in. When a StatusNotifier host
// shows the item and the icon theme holds the program's symbolic icon (installed with the
// program), the item names it and the host loads and tints it in the panel's own colours.
// Otherwise (an XEmbed tray paints the pixels it is given) the artwork is drawn dark for a
// light panel and light for a dark one.
//
// No desktop tells a program the colour of its panel. GNOME Shell, Unity, Cinnamon and Budgie
// keep a dark panel whatever the window theme; elsewhere (Plasma, Xfce, MATE, LXQt) the panel
// follows the desktop's palette, which the application reads before it puts on its own dark
// look. Main thread only.
class StatusItemIcon {
public:
    StatusItemIcon() = delete;

    enum class Panel { light, dark };

    // The symbolic icon's name in the icon theme: the application icon's name with "-symbolic".
    static constexpr const char* symbolicName = "app.tonewarden.host-symbolic";

    // The panel's tone on this desktop (XDG_CURRENT_DESKTOP, colon-separated) with this palette.
    static Panel panel(const QString& currentDesktop, const QPalette& desktopPalette);
    // The panel's tone for the running session.
    static Panel currentPanel();
    // The glyph colour for a panel: near black on a light one, white on a dark one.
    static QColor glyphColor(Panel panel);

    // The themed symbolic icon when a StatusNotifier host shows it and the theme has it, else
    // drawn().
    static QIcon icon(Panel panel);
    static QIcon icon(Panel panel, bool statusNotifierHost);
    // Whether a StatusNotifier host is registered on the session bus (the status area Qt then
    // uses); false without a session bus.
    static bool statusNotifierHostRegistered();
    // The artwork drawn in the panel's glyph colour at the sizes status areas ask for.
    static QIcon drawn(Panel panel);
};

} // namespace tw
