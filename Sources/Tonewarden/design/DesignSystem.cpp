/*
 * Defines the design tokens: colours, fonts, the brand gradient and shadow elevations. Each token
 * is a function-local static, built on its first call. Tokens derived from others, such as the
 * selected card tints or the gradient stops, call those functions when first built, so the order
 * in which statics are created does not matter. The colour helpers scale opacity and blend in
 * premultiplied terms. Fonts start from the application font or the system fixed font and get a
 * rounded pixel size and an explicit weight.
 */
#include "Tonewarden/design/DesignSystem.h"

#include <algorithm>

#include <QFontDatabase>
#include <QGuiApplication>

namespace tw {

namespace {

// Builds an opaque colour from channels in the 0 to 1 range.
QColor srgb(qreal r, qreal g, qreal b)
{
    return QColor::fromRgbF(float(r), float(g), float(b), 1.0f);
}

} // namespace

namespace Color {

QColor at(const QColor& color, qreal opacity)
{
    // Multiplies the opacity rather than replacing it, so at(white(0.5), 0.5) has an alpha of
    // 0.25.
    QColor result = color;
    result.setAlphaF(float(color.alphaF() * opacity));
    return result;
}

QColor mix(const QColor& from, const QColor& to, qreal amount)
{
    if (amount <= 0)
        return from;
    if (amount >= 1)
        return to;
    // In premultiplied terms, so a fade from clear takes on only the other colour's hue.
    qreal alpha = from.alphaF() + (to.alphaF() - from.alphaF()) * amount;
    // Both ends are clear at this point; returning clear black avoids dividing by zero below.
    if (alpha <= 0)
        return QColor(0, 0, 0, 0);
    auto channel = [&](qreal a, qreal b) {
        // Clamping keeps floating-point rounding from pushing a channel past 1.
        return std::clamp((a * from.alphaF() * (1 - amount) + b * to.alphaF() * amount) / alpha, 0.0, 1.0);
    };
    return QColor::fromRgbF(float(channel(from.redF(), to.redF())), float(channel(from.greenF(), to.greenF())),
        float(channel(from.blueF(), to.blueF())), float(alpha));
}

QColor white(qreal opacity)
{
    return QColor::fromRgbF(1.0f, 1.0f, 1.0f, float(opacity));
}

QColor black(qreal opacity)
{
    return QColor::fromRgbF(0.0f, 0.0f, 0.0f, float(opacity));
}

const QColor& brandSage()
{
    static const QColor value = srgb(0.145, 0.388, 0.922);
    return value;
}

const QColor& brandMint()
{
    static const QColor value = srgb(0.231, 0.51, 0.965);
    return value;
}

const QColor& brandCoral()
{
    static const QColor value = srgb(0.133, 0.773, 0.369);
    return value;
}

const QColor& brandRed()
{
    static const QColor value = srgb(0.882, 0.114, 0.282);
    return value;
}

const QColor& brandAmber()
{
    static const QColor value = srgb(0.98, 0.8, 0.082);
    return value;
}

const QColor& canvasBG()
{
    static const QColor value = srgb(0.051, 0.059, 0.071);
    return value;
}

const QColor& cardBG()
{
    // The card fills and strokes are translucent white, so their visible shade depends on the
    // surface beneath them.
    static const QColor value = white(0.025);
    return value;
}

const QColor& cardBGHover()
{
    static const QColor value = white(0.04);
    return value;
}

const QColor& cardBGSelected()
{
    // The selected card tints are brandSage at reduced opacity: 0.1 for the fill and 0.4 for the
    // stroke.
    static const QColor value = at(brandSage(), 0.1);
    return value;
}

const QColor& cardStroke()
{
    static const QColor value = white(0.06);
    return value;
}

const QColor& cardStrokeHover()
{
    static const QColor value = white(0.1);
    return value;
}

const QColor& cardStrokeSelected()
{
    static const QColor value = at(brandSage(), 0.4);
    return value;
}

const QColor& hairline()
{
    static const QColor value = white(0.05);
    return value;
}

const QColor& textPrimary()
{
    // The label colour of a dark appearance: white, slightly softened.
    static const QColor value = white(0.85);
    return value;
}

const QColor& textSecondary()
{
    static const QColor value = white(0.55);
    return value;
}

const QColor& textTertiary()
{
    static const QColor value = white(0.35);
    return value;
}

const QColor& systemGrey()
{
    static const QColor value = srgb(0.557, 0.557, 0.576);
    return value;
}

const QColor& systemGreen()
{
    static const QColor value = srgb(0.196, 0.843, 0.294);
    return value;
}

const QColor& neutralGlyph()
{
    static const QColor value(0x80, 0x80, 0x80);
    return value;
}

} // namespace Color

namespace Font {

QFont system(qreal pixelSize, Weight weight, Design design)
{
    QFont font = design == Design::monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                              : QGuiApplication::font();
    // Rounds to whole pixels with a floor of 1, since a pixel size must be positive: 12.4 gives 12
    // and 0.3 gives 1.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    // Every Weight is set explicitly, so the weight of the application font never carries through;
    // semibold maps to DemiBold.
    switch (weight) {
    case Weight::light:
        font.setWeight(QFont::Light);
        break;
    case Weight::regular:
        font.setWeight(QFont::Normal);
        break;
    case Weight::medium:
        font.setWeight(QFont::Medium);
        break;
    case Weight::semibold:
        font.setWeight(QFont::DemiBold);
        break;
    case Weight::bold:
        font.setWeight(QFont::Bold);
        break;
    }
    // Setting absolute letter spacing to 0 clears any spacing inherited from the application font.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    return font;
}

// Only Design::monospaced selects a different base font in system(), so the rounded design falls
// back to the UI font.
#define TW_FONT_TOKEN(name, size, weight, design)                                                  \
    const QFont& name()                                                                            \
    {                                                                                              \
        static const QFont value = system(size, Weight::weight, Design::design);                   \
        return value;                                                                              \
    }

TW_FONT_TOKEN(heroDisplay, 36, semibold, standard)
TW_FONT_TOKEN(displayXL, 28, semibold, standard)
TW_FONT_TOKEN(displayL, 22, semibold, standard)
TW_FONT_TOKEN(displayM, 17, semibold, standard)
TW_FONT_TOKEN(cardTitle, 14, semibold, standard)
TW_FONT_TOKEN(bodyText, 13, regular, standard)
TW_FONT_TOKEN(bodyEmphasis, 13, medium, standard)
TW_FONT_TOKEN(caption1, 11, regular, standard)
TW_FONT_TOKEN(captionStrong, 11, semibold, standard)
TW_FONT_TOKEN(sectionCaps, 10, semibold, standard)
TW_FONT_TOKEN(metric, 12, medium, monospaced)
TW_FONT_TOKEN(metricLarge, 22, semibold, rounded)

#undef TW_FONT_TOKEN

} // namespace Font

namespace BrandGradient {

const QLinearGradient& primary()
{
    static const QLinearGradient value = [] {
        QLinearGradient gradient(0, 0, 1, 1);
        // Object mode makes 0 to 1 span the bounding box of whatever shape is filled, so the
        // gradient always runs corner to corner.
        gradient.setCoordinateMode(QGradient::ObjectMode);
        gradient.setColorAt(0, Color::brandSage());
        gradient.setColorAt(1, Color::brandMint());
        return gradient;
    }();
    return value;
}

} // namespace BrandGradient

namespace Elevation {

const ShadowStyle& resting()
{
    // Each elevation lists colour, blur radius and downward offset in that order; higher
    // elevations grow darker, softer and lower.
    static const ShadowStyle value { Color::black(0.18), 10, 4 };
    return value;
}

const ShadowStyle& hover()
{
    static const ShadowStyle value { Color::black(0.28), 18, 8 };
    return value;
}

const ShadowStyle& hero()
{
    static const ShadowStyle value { Color::black(0.32), 28, 12 };
    return value;
}

} // namespace Elevation

} // namespace tw
