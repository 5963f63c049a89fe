#pragma once

#include <QPalette>

class QApplication;

namespace tw {

// The dark look of the whole application: the Fusion style with a palette built from the
// design tokens, so menus, tooltips, scroll bars and standard dialogs match the painted views.
namespace ApplicationLook {

QPalette darkPalette();
// Sets the style and palette on the application. Call once, before any window is made.
void apply(QApplication& app);
// The palette the desktop gave the application before apply() replaced it with the dark look
// (the application's palette while apply() has not run). Things drawn for the desktop's own
// surfaces, such as the status item on the panel, follow it.
QPalette desktopPalette();

} // namespace ApplicationLook

} // namespace tw
