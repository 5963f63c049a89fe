#pragma once

#include "Tonewarden/design/Transition.h"

#include <QColor>
#include <QFont>
#include <QWidget>

namespace tw {

// The one-line header of a collapsible list: a chevron that points right while collapsed and
// down while expanded (turning between the two with the list's motion), a text, flexible space
// and an optional trailing text. Only the row inside the contents margins takes clicks; the
// margins are dead space. Texts are drawn as plain text. Main thread only.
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
    // Turns the chevron down (expanded) or back with `motion`.
    void setExpanded(bool expanded, const Motion& motion);
    const QString& text() const { return text_; }
    bool isExpanded() const { return expanded_; }
    // How far the chevron has turned as drawn now: 0 pointing right ... 1 a quarter turn, down.
    qreal chevronTurn() const { return turn_->value(); }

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
    Transition* turn_;
};

} // namespace tw
