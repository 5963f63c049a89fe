#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>

namespace tw {

// A one-line label for outside or fixed text: always plain text (never rich text, whatever
// the string holds), in a given font and colour, shortened at the end (or in the middle) with
// an ellipsis when narrower than its text. fullText() is what was set. Main thread only.
class TextLabel final : public QLabel {
    Q_OBJECT

public:
    TextLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }
    void setColor(const QColor& color);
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
