/*
 * Builds the dark palette from the design colour tokens and installs it with the Fusion style.
 * Translucent tokens are flattened over the canvas into opaque colours. Before the first install,
 * the palette the application already had is kept, so desktopPalette() can still answer with it
 * afterwards.
 */
#include "Tonewarden/design/ApplicationLook.h"

#include "Tonewarden/design/DesignSystem.h"

#include <QApplication>
#include <QStyleFactory>

#include <optional>

namespace tw::ApplicationLook {

namespace {

std::optional<QPalette>& desktop()
{
    // Empty until apply() first runs; the palette recorded then is kept across later calls.
    static std::optional<QPalette> palette;
    return palette;
}

// The opaque colour a translucent token shows over a background; standard widgets draw
// palette colours without blending them against the window.
QColor over(const QColor& color, const QColor& background)
{
    qreal a = color.alphaF();
    // Straight alpha blend per channel with an opaque result: white at 0.06 over black gives a
    // grey of 0.06 in each channel.
    return QColor::fromRgbF(float(color.redF() * a + background.redF() * (1 - a)),
        float(color.greenF() * a + background.greenF() * (1 - a)),
        float(color.blueF() * a + background.blueF() * (1 - a)));
}

} // namespace

QPalette darkPalette()
{
    const QColor& canvas = Color::canvasBG();
    QColor text = over(Color::textPrimary(), canvas);
    QColor secondary = over(Color::textSecondary(), canvas);
    QColor tertiary = over(Color::textTertiary(), canvas);
    QColor raised = over(Color::white(0.06), canvas);
    QColor base = over(Color::white(0.035), canvas);

    QPalette palette;
    palette.setColor(QPalette::Window, canvas);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, raised);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::PlaceholderText, tertiary);
    palette.setColor(QPalette::Button, raised);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, over(Color::white(0.09), canvas));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Highlight, Color::brandSage());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, Color::brandMint());
    palette.setColor(QPalette::LinkVisited, Color::brandMint());
    palette.setColor(QPalette::Light, over(Color::white(0.12), canvas));
    palette.setColor(QPalette::Midlight, over(Color::white(0.08), canvas));
    palette.setColor(QPalette::Mid, over(Color::white(0.05), canvas));
    palette.setColor(QPalette::Dark, over(Color::black(0.4), canvas));
    palette.setColor(QPalette::Shadow, Qt::black);
    // The two-argument setColor calls above fill every colour group; only these roles get a
    // different disabled colour.
    for (auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        palette.setColor(QPalette::Disabled, role, tertiary);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, secondary);
    return palette;
}

void apply(QApplication& app)
{
    // Recorded only on the first call, so a second apply() does not save the dark palette as the
    // desktop's.
    if (!desktop())
        desktop() = QApplication::palette();
    app.setStyle(QStyleFactory::create("Fusion"));
    app.setPalette(darkPalette());
}

} // namespace tw::ApplicationLook

namespace tw::ApplicationLook {

QPalette desktopPalette()
{
    return desktop() ? *desktop() : QApplication::palette();
}

} // namespace tw::ApplicationLook
