/*
 * Static builders for pieces shared by the canvases; each returns a new widget under `parent` with
 * its children inside. markedLine takes the caller's mark and text and reparents both into the
 * line it builds, and pulseLine is markedLine fed a live pulse and that pulse's margin.
 */
#include "Tonewarden/mainwindow/CanvasParts.h"

#include "Tonewarden/mainwindow/CanvasText.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/LivePulse.h"
#include "Tonewarden/design/SectionCaps.h"
#include "Tonewarden/design/Surface.h"
#include "Tonewarden/design/SymbolView.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace tw {

QWidget* CanvasParts::header(const QString& caps, const QString& title, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    // 6 points between the small caps caption and the large title.
    column->setSpacing(6);
    column->addWidget(new SectionCaps(caps, box));
    // The display font is tightened by -0.5 tracking for the title.
    column->addWidget(CanvasText::label(title, CanvasText::tracked(Font::displayXL(), -0.5), Color::textPrimary(), box));
    return box;
}

QWidget* CanvasParts::emptyState(const QString& symbol, const QString& title, const QString& text,
    std::optional<int> textMaxWidth, QWidget* parent)
{
    auto* card = new Surface(Surface::Variant::plain, Spacing::xxl, Corner::card, parent);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new SymbolView(symbol, 26, Color::textTertiary(), content), 0, Qt::AlignHCenter);
    column->addWidget(CanvasText::label(title, Font::cardTitle(), Color::textPrimary(), content), 0, Qt::AlignHCenter);
    QLabel* line = CanvasText::label(text, Font::bodyText(), Color::textSecondary(), content);
    // Without a width limit the text stays on one unwrapped line.
    if (textMaxWidth) {
        line->setWordWrap(true);
        line->setAlignment(Qt::AlignHCenter);
        // Centred in the card, a wrapped label gets no height for its extra lines: fix its
        // width and height to what the text needs within the limit.
        int width = std::min(*textMaxWidth, QFontMetrics(line->font()).horizontalAdvance(text) + 2);
        line->setFixedWidth(width);
        line->setMinimumHeight(line->heightForWidth(width));
    }
    column->addWidget(line, 0, Qt::AlignHCenter);
    card->setContent(content);
    return card;
}

QWidget* CanvasParts::markedLine(QWidget* mark, int markMargin, QLabel* text, int spacing, QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    // The mark's widget already reaches `markMargin` past its drawn box, so that much is taken
    // off: spacing 8 with margin 3 gives a layout gap of 5, and the drawn mark still sits 8 from
    // the text.
    layout->setSpacing(spacing - markMargin);
    // Reparenting moves ownership of the caller's widgets into the line.
    mark->setParent(line);
    layout->addWidget(mark, 0, Qt::AlignVCenter);
    text->setParent(line);
    layout->addWidget(text, 0, Qt::AlignVCenter);
    // Trailing stretch keeps the mark and text packed at the left edge.
    layout->addStretch(1);
    return line;
}

QWidget* CanvasParts::pulseLine(qreal pulseSize, QLabel* text, int spacing, QWidget* parent)
{
    // The pulse's margin comes from the pulse itself, so the gap to the text is measured from its
    // drawn dot, not its halo.
    return markedLine(new LivePulse(pulseSize, Color::brandCoral()), LivePulse::margin(pulseSize), text, spacing, parent);
}

} // namespace tw
