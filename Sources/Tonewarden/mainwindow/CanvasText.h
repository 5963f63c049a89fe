#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

#include <cstdint>
#include <string>

namespace tw {

// Small text helpers shared by the profiles, auto-duck and focus canvases. Main thread only.
namespace CanvasText {

// A label that shows its text verbatim (never as rich text), in a font and colour.
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
void setColor(QLabel* label, const QColor& color);

// "<n> <noun>" with the plural "s" unless n is exactly 1, no grouping ("0 apps", "1 app").
QString counted(std::int64_t count, const QString& noun);

// A gain 0...1 as a whole percent: times 100 in 32-bit float, truncated toward zero, then "%".
QString percent(float gain);

// Outside names in tooltips and menus: escaped for rich text, or with "&" doubled.
QString forTooltip(const std::string& text);
QString forMenu(const std::string& text);

} // namespace CanvasText

} // namespace tw
