#include "Tonewarden/mainwindow/CanvasText.h"

#include "Tonewarden/design/ScrollArea.h"

#include <QFontMetrics>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace tw {

QFont CanvasText::tracked(QFont font, qreal points)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, points);
    return font;
}

std::int64_t CanvasText::percent(float value)
{
    float scaled = value * 100.0f;
    if (!std::isfinite(scaled))
        return 0;
    // Beyond what an int64 holds the conversion would be undefined; no gain comes near it.
    if (std::fabs(scaled) >= 9.2e18f)
        return scaled > 0 ? INT64_MAX : INT64_MIN;
    return static_cast<std::int64_t>(scaled);
}

QString CanvasText::percentText(float value)
{
    return QString::number(percent(value)) + "%";
}

QScrollArea* CanvasText::scrollArea(QWidget* parent)
{
    return ScrollArea::vertical(parent);
}

QVBoxLayout* CanvasText::scrollingColumn(QWidget* canvas, qreal spacing, const QMargins& margins, QScrollArea** area)
{
    auto* outer = new QVBoxLayout(canvas);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = scrollArea(canvas);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setSpacing(int(spacing));
    column->setContentsMargins(margins);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    if (area)
        *area = scroll;
    return column;
}

} // namespace tw
