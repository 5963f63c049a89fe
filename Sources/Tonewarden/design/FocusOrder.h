#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace tw {

// Keeps Tab in screen order through a list whose rows come, go and move (the mixer's rows,
// tiles, picker rows, tab rows): from the anchor (the widget the list follows in its window,
// usually its container) through each row in the order shown, and within a row through the
// focus widgets inside it in their own order. Qt appends a new widget's focus to the end of its
// window's chain, so a row made late, or moved, would otherwise be reached out of turn.
//
// It also keeps the keyboard in the list when the row it is in goes: the focus moves to the
// control of the same kind in the nearest row that stays (the next, else the previous), else to
// the list's neighbour in Tab order, with the focus event that tells assistive technology where
// it is; the next Tab goes on from there. Qt would clear the focus of a widget deleted under it,
// telling nobody, and move the focus of a hidden one to whatever follows it in the chain. A row
// that has left but stays on screen a while (fading out) is out of the Tab chain at once, and
// never where the keyboard is handed; it takes Tab again if it comes back to the list.
//
// follow() is cheap when nothing changed: the chain is put in order only when the rows differ
// from the last call's, or after changed() says focus widgets came into a row. Main thread only.
class FocusOrder final {
public:
    explicit FocusOrder(QWidget& anchor);

    // The rows in the order shown. A row of the last call's that is not among them has left:
    // when the keyboard is in it (a row let go, or one still on screen on its way out), the
    // keyboard moves on as said above, first.
    void follow(const std::vector<QWidget*>& rows);
    // Focus widgets were added inside a row (a row built late): the next follow() puts them in
    // order.
    void changed() { stale_ = true; }
    // A row leaves the list: it is taken out of its layout and deleted, once the next follow()
    // has moved the keyboard out of it when it is there (until then it stands where it was).
    void letGo(QWidget* row);
    // For a list that builds or shows its rows' controls only when needed: `prepare` readies a
    // row before the keyboard is looked for a place in it.
    void setPrepare(std::function<void(QWidget* row)> prepare) { prepare_ = std::move(prepare); }

    // Puts `rows` (and what takes the focus inside each) right after `anchor` in its window's
    // focus chain, whatever their order there was.
    static void arrange(QWidget& anchor, const std::vector<QWidget*>& rows);
    // Gives `target` the keyboard on behalf of the list (it was not the user's key that moved
    // it), scrolled into view.
    static void moveFocus(QWidget& target);

private:
    void handOver(const std::vector<QWidget*>& rows);
    QWidget* sameKindIn(QWidget* row, const QWidget* focus, QWidget* from);
    // Takes the rows of the last call's that are not among `rows` and still on screen out of the
    // Tab chain, and puts those of them that are among `rows` again back in.
    void park(const std::vector<QWidget*>& rows);

    QWidget& anchor_;
    std::vector<QPointer<QWidget>> rows_;
    std::vector<QPointer<QWidget>> leaving_;
    std::vector<QPointer<QWidget>> parked_; // left the list, still on screen
    std::function<void(QWidget*)> prepare_;
    bool stale_ = true;
    bool following_ = false;
};

} // namespace tw
