#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>

namespace tw {

// The one label for outside or fixed text: always plain text (never rich text, whatever the
// string holds), in a given font and colour. By default it is one line, shortened at the end
// (or in the middle) with an ellipsis when narrower than its text, and then its tooltip
// shows the whole text; fullText() is what was set. With Qt::ElideNone it is a plain label that shows its whole text (and wraps when word
// wrap is on), sized as a QLabel. Main thread only.
class TextLabel final : public QLabel {
    Q_OBJECT

public:
    TextLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
    // A label that is never shortened (Qt::ElideNone).
    static TextLabel* plain(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    // What was set; a plain label shows it whole, so it is also what QLabel::setText set.
    QString fullText() const { return elideMode_ == Qt::ElideNone ? text() : fullText_; }
    void setColor(const QColor& color);
    // The text colour of any label, the way TextLabel sets its own.
    static void setColor(QLabel& label, const QColor& color);
    void setElideMode(Qt::TextElideMode mode);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refit();

    QString fullText_;
    Qt::TextElideMode elideMode_ = Qt::ElideRight;
};

} // namespace tw
