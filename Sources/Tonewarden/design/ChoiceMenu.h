#pragma once

#include <QMenu>

namespace tw {

// A menu the program draws and opens from a button or key: a menu that picks one of several (an
// output device, a route, a profile), commands, or both. An entry that picks (addChoice) is
// checkable, so assistive technology reads the one in force as checked, and the look marks that
// one with a checkmark beside it and no box beside the others. Opened from the keyboard (or by a
// screen reader) it starts on the entry in force, else its first, which Qt tells assistive
// technology as the focus; opened by the pointer it starts on none. Main thread only.
class ChoiceMenu final : public QMenu {
    Q_OBJECT

public:
    explicit ChoiceMenu(QWidget* parent = nullptr);

    // An entry that picks; `chosen` marks the one in force now. `text` is shown as given
    // (outside strings go through MenuText first).
    QAction* addChoice(const QString& text, bool chosen);
    // The entry the keyboard starts on: the chosen one, else the first that can be picked.
    QAction* currentEntry() const;

    // Pops the menu up at `position` (screen coordinates); `fromKeyboard`: on currentEntry().
    void popUpAt(const QPoint& position, bool fromKeyboard);
    // Pops it up under `button`, its left edge on the button's and `gap` points below. From the
    // keyboard when the button has the keyboard focus (a click does not give a button the focus,
    // a key acts on the one that has it) or when a screen reader pressed it.
    void popUpUnder(QWidget& button, int gap = 0);
    // The same for a menu made for one opening: it is deleted once closed.
    void popUpOnceUnder(QWidget& button, int gap = 0);

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
};

} // namespace tw
