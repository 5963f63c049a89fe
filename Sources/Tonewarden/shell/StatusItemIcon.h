#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QString>

namespace tw {

// The status item's image, made to be seen on the panel it sits in.
//
// The program installs the glyph as a symbolic icon (Resources/app.tonewarden.host-symbolic.svg)
// and the status item carries that name whenever the icon theme holds it: a StatusNotifier host
// that shows icons by name loads it and tints it in the panel's own colours (GTK and Plasma both
// do), and one that shows it as it is still sees a mid grey ringed in dark, which reads on a
// dark bar and on a light one. The pixels the item hands over with the name (for an XEmbed tray,
// or a host that does not find the name) are the artwork drawn dark for a light panel and light
// for a dark one.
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
    // The largest size status areas ask for that the drawn glyph fills; larger requests get it
    // at this size, centred.
    static constexpr qreal largestSize = 32;

    // The panel's tone on this desktop (XDG_CURRENT_DESKTOP, colon-separated) with this palette.
    static Panel panel(const QString& currentDesktop, const QPalette& desktopPalette);
    // The panel's tone for the running session.
    static Panel currentPanel();
    // The glyph colour for a panel: near black on a light one, white on a dark one.
    static QColor glyphColor(Panel panel);

    // The artwork drawn in the panel's glyph colour at the size the status area asks for,
    // carrying symbolicName when the icon theme has it.
    static QIcon icon(Panel panel);
};

} // namespace tw
