/*
 * Shows a placeholder canvas: a section caption over a large "Coming soon." line. The trailing
 * stretch holds both at the top, and the bottom margin is wider than the other three.
 */
#include "Tonewarden/mainwindow/PlaceholderCanvas.h"

#include "Tonewarden/mainwindow/CanvasText.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/SectionCaps.h"

#include <QVBoxLayout>

namespace tw {

PlaceholderCanvas::PlaceholderCanvas(const QString& section, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(int(Spacing::xl), int(Spacing::xl), int(Spacing::xl), int(Spacing::xxl));
    column->setSpacing(6);
    column->addWidget(new SectionCaps(section, this));
    column->addWidget(CanvasText::label(QString("Coming soon."), Font::displayXL(), Color::textSecondary(), this));
    column->addStretch(1);
}

} // namespace tw
