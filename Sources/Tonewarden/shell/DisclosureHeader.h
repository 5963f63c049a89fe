#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

namespace tw {

// The one-line header of a collapsible list: a chevron that points right while collapsed and
// down while expanded, a text, flexible space and an optional trailing text. Only the row
// inside the contents margins takes clicks; the margins are dead space. Texts are drawn as
// plain text. Main thread only.
class DisclosureHeader final : public QWidget {
    Q_OBJECT

public:
    struct Look {
        qreal chevronSize = 9;
        QFont textFont;
        QColor textColor;
        QFont trailingFont;
        QColor trailingColor;
        qreal spacing = 6;
    };

    DisclosureHeader(Look look, QWidget* parent = nullptr);

    void setText(const QString& text);
    void setTrailingText(const QString& text);
    void setExpanded(bool expanded);
    const QString& text() const { return text_; }
    bool isExpanded() const { return expanded_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Look look_;
    QString text_;
    QString trailing_;
    bool expanded_ = false;
    bool pressed_ = false;
};

} // namespace tw
