#pragma once

#include "Tonewarden/design/ButtonStyle.h"

#include <QWidget>

#include <functional>

namespace tw {

class ChoiceMenu;
class FocusRing;

// A borderless pull-down menu: a painted label without chrome whose menu is filled afresh
// from the caller's state each time it opens, so it never shows stale items. The label is
// drawn in its own font and colour, centred (or leading-aligned), its text shortened at the
// end when the button is narrower than the label; the whole text then shows to the pointer. Tab
// reaches it, and Space, Return or the down arrow open its menu on its checked entry (else its
// first; see ChoiceMenu); assistive technologies see a menu button named by its caller (setAccessibleName),
// else by its label's whole text, read once. Main thread only.
class PullDownButton final : public QWidget {
    Q_OBJECT

public:
    using Populate = std::function<void(ChoiceMenu&)>;

    PullDownButton(ButtonLabel label, Populate populate, QWidget* parent = nullptr);

    void setLabel(ButtonLabel label);
    const ButtonLabel& label() const { return label_; }
    void setAlignment(Qt::Alignment alignment);
    // A symbol drawn after the label (the menu's chevron), `spacing` points after it.
    void setTrailingSymbol(const QString& name, qreal pointSize, const QColor& color, qreal spacing);
    // Empties the menu and fills it from the current state; what a click shows.
    ChoiceMenu* rebuildMenu();
    // Fills the menu afresh and pops it up under the button, as a click does (from the keyboard
    // when the button has the keyboard focus).
    void open();
    ChoiceMenu* menu() const { return menu_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void menuShown();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The label as it fits the button's width now.
    ButtonLabel shownLabel() const;
    ButtonLabel label_;
    Populate populate_;
    ChoiceMenu* menu_;
    FocusRing* focusRing_;
    Qt::Alignment alignment_ = Qt::AlignCenter;
    QString trailingSymbol_;
    qreal trailingSize_ = 0;
    QColor trailingColor_;
    qreal trailingSpacing_ = 0;
};

} // namespace tw
