#pragma once

#include <QAbstractButton>

namespace tw {

// A clickable card drawn by its subclass, holding ordinary child widgets in a layout: the
// children never take the pointer, so a click anywhere on the tile is the tile's. Tracks
// whether the pointer is over it. Main thread only.
class TileButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit TileButton(QWidget* parent = nullptr);

    bool isHovering() const { return hovering_; }
    // The pointer entered or left (the views' hover handlers; tests call it directly).
    void setHovering(bool hovering);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Makes a child (and everything in it) transparent to the pointer.
    static void passPointerThrough(QWidget* child);

signals:
    void hoveringChanged(bool hovering);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void childEvent(QChildEvent* event) override;
    // Subclasses restyle here; the default repaints.
    virtual void hoverChanged();
    // Draws nothing: subclasses that paint a card override it.
    void paintEvent(QPaintEvent* event) override;

private:
    bool hovering_ = false;
};

} // namespace tw
