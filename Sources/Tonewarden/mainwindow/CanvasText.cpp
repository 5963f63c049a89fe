/*
 * Builds the pieces the canvases share: a font copy with absolute letter spacing, the shared
 * vertical scroll area, and a scrolling column whose transparent content widget holds the returned
 * layout.
 */
#include "Tonewarden/mainwindow/CanvasText.h"

#include "Tonewarden/design/ScrollArea.h"

#include <QFontMetrics>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tw {

QFont CanvasText::tracked(QFont font, qreal points)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, points);
    return font;
}

QScrollArea* CanvasText::scrollArea(QWidget* parent)
{
    return ScrollArea::vertical(parent);
}

QVBoxLayout* CanvasText::scrollingColumn(QWidget* canvas, qreal spacing, const QMargins& margins, QScrollArea** area)
{
    // The outer layout has no margins, so the scroll area fills the canvas edge to edge; the
    // caller's margins go on the inner column instead.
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
