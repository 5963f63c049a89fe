#pragma once

#include <QColor>
#include <QFont>
#include <QLinearGradient>

// The design tokens: every colour, font, step, corner radius and shadow the views name.
// Each token is created on its first read and kept for the life of the process; nothing
// writes one. One design point is one device-independent pixel. Main thread only.
namespace tw {

namespace Color {
// Palette names describe roles, not hues: brandSage and brandMint are blues, brandCoral is a green.
const QColor& brandSage();
const QColor& brandMint();
const QColor& brandCoral();
const QColor& brandRed();
const QColor& brandAmber();
const QColor& canvasBG();
const QColor& cardBG();
const QColor& cardBGHover();
const QColor& cardBGSelected();
const QColor& cardStroke();
const QColor& cardStrokeHover();
const QColor& cardStrokeSelected();
const QColor& hairline();
// The primary text colour of the dark look (what the application palette uses for text).
const QColor& textPrimary();
const QColor& textSecondary();
const QColor& textTertiary();
// The neutral grey that fills a ducked slider.
const QColor& systemGrey();
// The green of granted permissions and confirmations.
const QColor& systemGreen();
// A glyph's colour on a surface the desktop draws in colours it does not tell (a status menu
// drawn by the desktop): a mid grey, which stands out from white and from black alike. The
// symbolic icons the program installs are this grey until the desktop recolours them.
const QColor& neutralGlyph();

// "colour at x": the colour with its opacity scaled by x.
QColor at(const QColor& color, qreal opacity);
// The colour `amount` of the way from `from` to `to` (0 gives `from`, 1 `to`), as a
// cross-fade of the two would show it; for animating a colour change.
QColor mix(const QColor& from, const QColor& to, qreal amount);
// White or black with the given opacity.
QColor white(qreal opacity);
QColor black(qreal opacity);
} // namespace Color

// Fonts use pixel sizes (one design point = one pixel). "monospaced" is the system fixed font;
// there is no rounded system design on this platform, so metricLarge uses the UI family.
namespace Font {
const QFont& heroDisplay();
const QFont& displayXL();
const QFont& displayL();
const QFont& displayM();
const QFont& cardTitle();
const QFont& bodyText();
const QFont& bodyEmphasis();
const QFont& caption1();
const QFont& captionStrong();
const QFont& sectionCaps();
const QFont& metric();
const QFont& metricLarge();

enum class Weight { light, regular, medium, semibold, bold };
enum class Design { standard, monospaced, rounded };
// The system UI font at a pixel size, weight and design; for the one-off sizes views name
// ("the system font at 12 points, medium weight").
QFont system(qreal pixelSize, Weight weight = Weight::regular, Design design = Design::standard);
} // namespace Font

namespace BrandGradient {
// brandSage to brandMint from the top-leading to the bottom-trailing corner of whatever it
// fills (object-relative coordinates), so a wide flat button still runs corner to corner.
const QLinearGradient& primary();
} // namespace BrandGradient

namespace Spacing {
inline constexpr qreal xs = 4;
inline constexpr qreal s = 8;
inline constexpr qreal m = 12;
inline constexpr qreal l = 16;
inline constexpr qreal xl = 24;
inline constexpr qreal xxl = 32;
} // namespace Spacing

namespace Corner {
inline constexpr qreal chip = 6;
inline constexpr qreal card = 10;
inline constexpr qreal tile = 14;
} // namespace Corner

// A drop shadow: colour (opacity included), blur radius, and a downward offset; no horizontal offset.
struct ShadowStyle {
    QColor color;
    qreal radius = 0;
    qreal y = 0;
};

namespace Elevation {
const ShadowStyle& resting();
const ShadowStyle& hover();
const ShadowStyle& hero();
} // namespace Elevation

} // namespace tw
