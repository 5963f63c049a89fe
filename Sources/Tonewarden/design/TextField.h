#pragma once

#include <QLineEdit>

namespace tw {

// A one-line text field in the look: plain text in a token font and the primary text colour,
// its placeholder and selection in the application palette's colours. A `boxed` field sits
// on a plain surface card (Corner.card) with its text inset by Spacing.m and Spacing.s; a
// `bare` one draws nothing behind its text and takes the look of what holds it (a search
// bar). Painted and coloured through its palette, as the other controls are. Main thread only.
class TextField final : public QLineEdit {
    Q_OBJECT
public:
    enum class Style { bare, boxed };

    TextField(Style style, const QFont& font, QWidget* parent = nullptr);

    Style fieldStyle() const { return style_; }

    // One line of text and the padding: the style's own panel margins do not apply.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Style style_;
};

} // namespace tw
