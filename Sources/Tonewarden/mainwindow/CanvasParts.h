#pragma once

#include <QString>

#include <optional>

class QLabel;
class QWidget;

namespace tw {

// Pieces several canvases are built from: the section header, the centred empty-state card
// and a caption led by a mark (a live pulse or a symbol). Main thread only.
class CanvasParts {
public:
    CanvasParts() = delete;

    // The section caption over the canvas title.
    static QWidget* header(const QString& caps, const QString& title, QWidget* parent);
    // A plain card with a large symbol, a title and a line of text, centred; the text wraps
    // within `textMaxWidth` when given.
    static QWidget* emptyState(const QString& symbol, const QString& title, const QString& text,
        std::optional<int> textMaxWidth, QWidget* parent);
    // `mark` then `text`, `spacing` points apart; `markMargin` is how far the mark's widget
    // reaches past its drawn box (a live pulse's halo), taken off the spacing.
    static QWidget* markedLine(QWidget* mark, int markMargin, QLabel* text, int spacing, QWidget* parent);
    // A live pulse of `pulseSize` in the live colour, then `text`.
    static QWidget* pulseLine(qreal pulseSize, QLabel* text, int spacing, QWidget* parent);
};

} // namespace tw
