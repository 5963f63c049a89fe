/*
 * Factory functions that build a ButtonLabel and hand it, with one of three style objects, to a
 * new StyledButton that receives the style through a unique_ptr. The label starts from text or
 * from a symbol; the optional symbol, colour and font are then set on it before the button is
 * made.
 */
#include "Tonewarden/mainwindow/CanvasButtons.h"

#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/GhostButtonStyle.h"
#include "Tonewarden/design/PrimaryButtonStyle.h"
#include "Tonewarden/design/StyledButton.h"
#include "Tonewarden/design/SubtleIconButtonStyle.h"

namespace tw::CanvasButtons {

StyledButton* ghost(const QString& text, const QString& symbol, std::optional<QColor> color, QWidget* parent)
{
    ButtonLabel label = ButtonLabel::withText(text);
    label.symbol = symbol;
    label.color = color;
    return new StyledButton(std::make_unique<GhostButtonStyle>(), label, parent);
}

StyledButton* primary(const QString& text, const QString& symbol, QWidget* parent)
{
    ButtonLabel label = ButtonLabel::withText(text);
    label.symbol = symbol;
    // The primary style is always built at the regular control size; callers cannot choose
    // another.
    return new StyledButton(std::make_unique<PrimaryButtonStyle>(ControlSize::regular), label, parent);
}

StyledButton* icon(const QString& symbol, qreal pointSize, const QColor& color, QWidget* parent)
{
    ButtonLabel label = ButtonLabel::withSymbol(symbol, pointSize);
    label.color = color;
    // The icon's font is the medium-weight system font at the same point size as the symbol.
    QFont font = Font::system(pointSize, Font::Weight::medium);
    label.font = font;
    return new StyledButton(std::make_unique<SubtleIconButtonStyle>(), label, parent);
}

} // namespace tw::CanvasButtons
