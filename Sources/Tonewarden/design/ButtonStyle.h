#pragma once

#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/Transition.h"

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

class QPainter;

namespace tw {

// The platform's control sizes; the button styles pick their metrics from them.
enum class ControlSize { mini, small, regular, large, extraLarge };

// A painted glyph in a button's label (the Whisper Mode glyph, for one). It is drawn in the
// colour passed to it: the label's own colour or else the style's.
struct ButtonGlyph {
    QSizeF size;
    std::function<void(QPainter&, const QRectF&, const QColor&)> paint;
};

// What a button shows: an optional symbol or glyph, then an optional text (or the other way
// round). Where the label has a colour or font of its own, it wins over the style's, so a
// red mute symbol stays red inside a grey icon style.
struct ButtonLabel {
    QString text;
    // A symbol name (see Symbol); empty for none.
    QString symbol;
    // The symbol's point size; 0 takes the label font's size.
    qreal symbolSize = 0;
    // Drawn instead of the symbol when set.
    ButtonGlyph glyph;
    std::optional<QColor> color;
    std::optional<QFont> font;
    qreal spacing = 4;
    bool iconAfterText = false;

    static ButtonLabel withText(QString text);
    static ButtonLabel withSymbol(QString symbol, qreal pointSize = 0);
    bool hasIcon() const { return glyph.paint || !symbol.isEmpty(); }
    // Draws the same: every field equal and glyphs drawn by the same function (glyphs are
    // drawings without state of their own, so the same kind of function draws the same).
    bool looksLike(const ButtonLabel& other) const;
};

// How a button is drawn: its size from its label, and its painting in a given pressed state
// (0 released ... 1 pressed; styles that animate their press see the values between).
// The three styles of the look derive from it. Stateless; main thread only.
class ButtonStyle {
public:
    virtual ~ButtonStyle() = default;

    // The shadow the button casts outside its own rectangle, if any, and the outline that
    // casts it. The button widget is exactly the drawn button, so layouts align buttons of
    // every style by their visible shapes; a ShadowUnderlay draws the shadow around it.
    virtual std::optional<ShadowStyle> shadow() const { return std::nullopt; }
    virtual QPainterPath outline(const QRectF& body) const;
    virtual QSizeF bodySize(const ButtonLabel& label) const = 0;
    virtual void paint(QPainter& painter, const QRectF& body, const ButtonLabel& label, qreal pressed) const = 0;
    // How the pressed state changes; none jumps.
    virtual Motion pressMotion() const { return Motion::none(); }

    // The style's label font and colour, which the label's own override.
    virtual QFont labelFont() const = 0;
    virtual QColor labelColor() const = 0;

    // The size of a label's icon and text as they would be drawn in this style.
    QSizeF contentSize(const ButtonLabel& label) const;
    // Draws the label's icon and text centred in `area`.
    void paintContent(QPainter& painter, const QRectF& area, const ButtonLabel& label) const;

private:
    QFont fontFor(const ButtonLabel& label) const;
    qreal iconSize(const ButtonLabel& label) const;
};

} // namespace tw
