#include "Tonewarden/design/FocusOrder.h"

#include <QHash>

#include <algorithm>
#include <utility>

namespace tw {

FocusOrder::FocusOrder(QWidget& anchor)
    : anchor_(anchor)
{
}

void FocusOrder::follow(const std::vector<QWidget*>& rows)
{
    const bool same = rows.size() == rows_.size()
        && std::equal(rows.begin(), rows.end(), rows_.begin(),
            [](QWidget* row, const QPointer<QWidget>& last) { return row == last.data(); });
    if (same && !stale_)
        return;
    rows_.assign(rows.begin(), rows.end());
    stale_ = false;
    arrange(anchor_, rows);
}

void FocusOrder::arrange(QWidget& anchor, const std::vector<QWidget*>& rows)
{
    QWidget* window = anchor.window();
    QHash<const QWidget*, std::size_t> rowOf;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i] && rows[i]->window() == window)
            rowOf.insert(rows[i], i);

    // Once round the window's chain: the focus widgets inside each row, in their own order.
    std::vector<std::vector<QWidget*>> members(rows.size());
    for (QWidget* w = window->nextInFocusChain(); w != window; w = w->nextInFocusChain()) {
        if (w->focusPolicy() == Qt::NoFocus || w->focusProxy() || rowOf.contains(w))
            continue;
        for (QWidget* up = w->parentWidget(); up && up != window; up = up->parentWidget()) {
            auto found = rowOf.constFind(up);
            if (found != rowOf.constEnd()) {
                members[found.value()].push_back(w);
                break;
            }
        }
    }

    // Qt orders only widgets that take the focus: the anchor and rows that take none (a
    // container, a row that stands in for its controls) are made to for the while.
    std::vector<QWidget*> lent;
    auto lend = [&lent](QWidget* w) {
        if (w->focusPolicy() == Qt::NoFocus) {
            lent.push_back(w);
            w->setFocusPolicy(Qt::TabFocus);
        }
    };
    lend(&anchor);
    QWidget* previous = &anchor;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rowOf.contains(rows[i]))
            continue;
        lend(rows[i]);
        QWidget::setTabOrder(previous, rows[i]);
        previous = rows[i];
        for (QWidget* member : members[i]) {
            QWidget::setTabOrder(previous, member);
            previous = member;
        }
    }
    for (QWidget* w : lent)
        w->setFocusPolicy(Qt::NoFocus);
}

} // namespace tw
