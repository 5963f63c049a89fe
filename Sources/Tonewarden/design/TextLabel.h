#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>

namespace tw {

// The one label for outside or fixed text: always plain text (never rich text, whatever the
// string holds), in a given font and colour (an invalid colour keeps the palette's text
// colour). By default it is one line, cut at the end (or in the middle) with an ellipsis when
// narrower than its text; fullText() is what was set. A cut label gives the whole text to
// whoever reads it: assistive technology reads it once, as the label's name (unless its owner
// named the label), and the pointer on it shows it in a tooltip unless an enclosing widget
// shows it in its own (setSetsOwnToolTip(false); cutChanged says when). With Qt::ElideNone it
// is a plain label that shows its whole text (and wraps when word wrap is on), sized as a
// QLabel. Main thread only.
class TextLabel final : public QLabel {
    Q_OBJECT

public:
    TextLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
    // A label that is never shortened (Qt::ElideNone).
    static TextLabel* plain(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    // What was set; a plain label shows it whole, so it is also what QLabel::setText set.
    QString fullText() const { return elideMode_ == Qt::ElideNone ? text() : fullText_; }
    // Part of the text is hidden behind the ellipsis.
    bool isCut() const { return cut_; }
    void setColor(const QColor& color);
    // The text colour of any label, the way TextLabel sets its own.
    static void setColor(QLabel& label, const QColor& color);
    void setElideMode(Qt::TextElideMode mode);
    // False when an enclosing widget's tooltip holds the whole text, so the pointer on the
    // label shows that tooltip.
    void setSetsOwnToolTip(bool own);
    // A text a little too wide is first set smaller, down to this share of the font's size,
    // and cut only when even that is too wide. The label keeps the height of its font.
    void setMinimumScale(qreal scale);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void cutChanged(bool cut);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refit();
    QFont baseFont() const;
    QFont fittedFont() const;

    QString fullText_;
    // The accessible name the label gave itself while cut; another one is its owner's.
    QString ownName_;
    Qt::TextElideMode elideMode_ = Qt::ElideRight;
    QFont font_; // the label's own font when it may be set smaller
    qreal minimumScale_ = 1;
    bool ownToolTip_ = true;
    bool cut_ = false;
};

} // namespace tw
