#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

namespace tw {

// Keeps Tab in screen order through a list whose rows come, go and move (the mixer's rows,
// tiles, picker rows, tab rows): from the anchor (the widget the list follows in its window,
// usually its container) through each row in the order shown, and within a row through the
// focus widgets inside it in their own order. Qt appends a new widget's focus to the end of its
// window's chain, so a row made late, or moved, would otherwise be reached out of turn.
//
// follow() is cheap when nothing changed: the chain is put in order only when the rows differ
// from the last call's, or after changed() says focus widgets came into a row. Main thread only.
class FocusOrder final {
public:
    explicit FocusOrder(QWidget& anchor);

    // The rows in the order shown.
    void follow(const std::vector<QWidget*>& rows);
    // Focus widgets were added inside a row (a row built late): the next follow() puts them in
    // order.
    void changed() { stale_ = true; }

    // Puts `rows` (and what takes the focus inside each) right after `anchor` in its window's
    // focus chain, whatever their order there was.
    static void arrange(QWidget& anchor, const std::vector<QWidget*>& rows);

private:
    QWidget& anchor_;
    std::vector<QPointer<QWidget>> rows_;
    bool stale_ = true;
};

} // namespace tw
