#pragma once

#include "Tonewarden/design/TextLabel.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

#include <cstdint>
#include <string>

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace tw {

// Small builders the canvases share: labels in a token font and colour (TextLabel's plain
// form) and the scrolling column every canvas lays its cards in. Main thread only.
class CanvasText {
public:
    CanvasText() = delete;

    // A label showing `text` verbatim and whole (never as rich text), in `font` and `color`.
    static QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr)
    {
        return TextLabel::plain(text, font, color, parent);
    }
    static QLabel* label(const std::string& text, const QFont& font, const QColor& color, QWidget* parent = nullptr)
    {
        return TextLabel::plain(q(text), font, color, parent);
    }
    static void setColor(QLabel* label, const QColor& color) { TextLabel::setColor(*label, color); }
    // A copy of `font` with letter spacing in points (negative tightens).
    static QFont tracked(QFont font, qreal points);
    // A UTF-8 string as a QString.
    static QString q(const std::string& text) { return QString::fromStdString(text); }

    // The shared vertical scroll area (ScrollArea::vertical), for the canvases.
    static QScrollArea* scrollArea(QWidget* parent);
    // A frameless, transparent vertical scroll area whose content is a column laid out by the
    // returned layout with the given spacing and margins (left, top, right, bottom).
    static QVBoxLayout* scrollingColumn(QWidget* canvas, qreal spacing, const QMargins& margins,
        QScrollArea** area = nullptr);
};

} // namespace tw
