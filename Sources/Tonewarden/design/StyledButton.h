#pragma once

#include "Tonewarden/design/ButtonStyle.h"

#include <QAbstractButton>

#include <memory>

namespace tw {

class FocusRing;
class Transition;

// An ordinary push button drawn by one of the look's button styles. The style only draws;
// clicking works as for any QAbstractButton (clicked(), setDown() ...). Tooltips are the
// caller's (outside strings go through ToolTipText). A label's text is the button's accessible
// name unless its caller named it (setAccessibleName): a name the caller gave is never replaced
// by a new label, so a button whose text changes as it goes (a countdown) keeps its name and
// tells the changing part as its value (setValueText). Main thread only.
class StyledButton final : public QAbstractButton {
    Q_OBJECT
public:
    StyledButton(std::unique_ptr<ButtonStyle> style, ButtonLabel label, QWidget* parent = nullptr);

    void setLabel(ButtonLabel label);
    const ButtonLabel& label() const { return label_; }
    // What assistive technology reads as the button's value (none by default).
    void setValueText(const QString& text);
    const QString& valueText() const { return valueText_; }
    const ButtonStyle& buttonStyle() const { return *style_; }
    // The drawn button: the whole widget (a shadow is drawn around it by its underlay).
    QRectF bodyRect() const;
    // The press state as drawn now: 0 released ... 1 pressed.
    qreal pressAmount() const;
    // Whether the keyboard focus ring is drawn (inside the button's outline).
    bool showsFocusRing() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    void syncPressed();
    // Names the button by its label's text, unless its caller named it.
    void nameFromLabel();

    std::unique_ptr<ButtonStyle> style_;
    ButtonLabel label_;
    QString labelName_; // the name the label's text gave, while the caller gave none
    QString valueText_;
    Transition* press_;
    FocusRing* focusRing_;
};

} // namespace tw
