#pragma once

#include <QColor>
#include <QString>

#include <optional>

class QWidget;

namespace tw {

class StyledButton;

// The buttons the canvases build again and again, in the look's three styles. Main thread only.
namespace CanvasButtons {

// The outlined secondary button, with an optional leading symbol and label colour.
StyledButton* ghost(const QString& text, const QString& symbol = {}, std::optional<QColor> color = std::nullopt,
    QWidget* parent = nullptr);
// The filled primary button at the regular control size.
StyledButton* primary(const QString& text, const QString& symbol = {}, QWidget* parent = nullptr);
// A 24 x 24 icon button showing a symbol at `pointSize` in `color`.
StyledButton* icon(const QString& symbol, qreal pointSize, const QColor& color, QWidget* parent = nullptr);

} // namespace CanvasButtons

} // namespace tw
