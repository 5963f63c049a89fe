#pragma once

#include "Tonewarden/design/TileButton.h"
#include "Tonewarden/design/Transition.h"

#include <QColor>
#include <QFont>

namespace tw {

// The one-line header of a collapsible list: a chevron that points right while collapsed and
// down while expanded (turning between the two with the list's motion), a text, flexible space
// and an optional trailing text. Only the row inside the contents margins takes clicks; the
// margins are dead space. Texts are drawn as plain text. Tab reaches it and Return or Space
// clicks it; assistive technology sees a button named by its texts that can be expanded, and
// is told when it expands or collapses. Main thread only.
class DisclosureHeader final : public TileButton {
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

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
    QPainterPath focusOutline() const override;
    // The header does not change under the pointer.
    void hoverChanged() override { }

private:
    void refreshName();

    Look look_;
    QString text_;
    QString trailing_;
    bool expanded_ = false;
    Transition* turn_;
};

} // namespace tw
