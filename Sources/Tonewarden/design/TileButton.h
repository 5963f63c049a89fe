#pragma once

#include "Tonewarden/design/Transition.h"

#include <QAbstractButton>
#include <QPainterPath>

namespace tw {

class FocusRing;

// A clickable card or row drawn by its subclass (a tile, a tab row, a disclosure header), which
// may hold ordinary child widgets in a layout: the children never take the pointer, so a click
// anywhere on the tile is the tile's. Tracks whether the pointer is over it. Tab reaches it,
// Space or Return clicks it, assistive technology sees a button it can press, and the look's
// focus ring is drawn along focusOutline() over whatever the subclass paints. Main thread only.
class TileButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit TileButton(QWidget* parent = nullptr);

    bool isHovering() const { return hovering_; }
    // The pointer entered or left (the views' hover handlers; tests call it directly).
    void setHovering(bool hovering);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // A tile that grows under the pointer: it springs to `scale` while hovered and back to 1.
    void setHoverScale(qreal scale, const Motion& motion);
    // The scale to draw at now (1 for tiles that do not grow).
    qreal hoverScale() const;

    // Makes a child (and everything in it) transparent to the pointer.
    static void passPointerThrough(QWidget* child);

    // Whether the keyboard focus ring shows.
    bool showsFocusRing() const;

signals:
    void hoveringChanged(bool hovering);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The card's shape, which the focus ring follows (default: the whole tile as a card).
    virtual QPainterPath focusOutline() const;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void childEvent(QChildEvent* event) override;
    // Subclasses restyle here; the default repaints.
    virtual void hoverChanged();
    // Draws nothing: subclasses that paint a card override it.
    void paintEvent(QPaintEvent* event) override;

private:
    bool hovering_ = false;
    qreal hoveredScale_ = 1;
    Motion scaleMotion_;
    Transition* scale_ = nullptr;
    FocusRing* focusRing_;
};

} // namespace tw
