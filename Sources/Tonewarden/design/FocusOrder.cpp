#include "Tonewarden/design/FocusOrder.h"

#include <QHash>
#include <QLayout>
#include <QScrollArea>

#include <algorithm>
#include <functional>
#include <utility>

namespace tw {

namespace {

bool takesTab(const QWidget* w)
{
    return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && !w->focusProxy();
}

bool within(const QWidget* row, const QWidget* w)
{
    return row && (row == w || row->isAncestorOf(w));
}

// Where a parked widget keeps the focus policy it had.
const char* const parkedPolicy = "tw.focusPolicyWhileListed";

// `row` and the widgets in it take no focus while it is parked; unparked, they take what they did.
void setParked(QWidget& row, bool parked)
{
    QList<QWidget*> widgets = row.findChildren<QWidget*>();
    widgets.prepend(&row);
    for (QWidget* w : widgets) {
        const QVariant kept = w->property(parkedPolicy);
        if (parked && !kept.isValid() && w->focusPolicy() != Qt::NoFocus) {
            w->setProperty(parkedPolicy, int(w->focusPolicy()));
            w->setFocusPolicy(Qt::NoFocus);
        } else if (!parked && kept.isValid()) {
            w->setFocusPolicy(Qt::FocusPolicy(kept.toInt()));
            w->setProperty(parkedPolicy, QVariant());
        }
    }
}

// The Tab stops of a row (itself first when it is one), in its window's focus chain order.
std::vector<QWidget*> stopsIn(QWidget* row)
{
    std::vector<QWidget*> stops;
    if (takesTab(row))
        stops.push_back(row);
    QWidget* window = row->window();
    for (QWidget* w = window->nextInFocusChain(); w != window; w = w->nextInFocusChain())
        if (takesTab(w) && row->isAncestorOf(w) && w->isVisibleTo(row))
            stops.push_back(w);
    return stops;
}

// What a control is among its row's: its object name where it has one, else its class.
QString kindOf(const QWidget* w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// Which one of its kind `w` is among `stops`, counted from 0; 0 when it is none of them.
int nthOfKind(const std::vector<QWidget*>& stops, const QWidget* w)
{
    const QString kind = kindOf(w);
    int nth = 0;
    for (const QWidget* stop : stops) {
        if (stop == w)
            return nth;
        if (kindOf(stop) == kind)
            ++nth;
    }
    return 0;
}

// The first Tab stop after `focus` in its window's chain that lies in none of `gone`, else the
// last one before it.
QWidget* neighbour(QWidget* focus, const std::vector<QWidget*>& gone)
{
    auto usable = [&gone](QWidget* w) {
        return takesTab(w) && w->isVisible()
            && std::none_of(gone.begin(), gone.end(), [w](const QWidget* row) { return within(row, w); });
    };
    QWidget* window = focus->window();
    for (QWidget* w = focus->nextInFocusChain(); w != window && w != focus; w = w->nextInFocusChain())
        if (usable(w))
            return w;
    for (QWidget* w = focus->previousInFocusChain(); w != window && w != focus; w = w->previousInFocusChain())
        if (usable(w))
            return w;
    return nullptr;
}

} // namespace

FocusOrder::FocusOrder(QWidget& anchor)
    : anchor_(anchor)
{
}

void FocusOrder::letGo(QWidget* row)
{
    if (QWidget* parent = row->parentWidget(); parent && parent->layout())
        parent->layout()->removeWidget(row);
    if (within(row, anchor_.window()->focusWidget())) {
        leaving_.emplace_back(row);
        return;
    }
    row->hide();
    row->deleteLater();
}

void FocusOrder::follow(const std::vector<QWidget*>& rows)
{
    // Readying a row for the keyboard may make its list ask again; the call under way orders
    // the chain once it is done.
    if (following_) {
        stale_ = true;
        return;
    }
    following_ = true;
    handOver(rows);
    following_ = false;
    for (const QPointer<QWidget>& row : leaving_) {
        if (row) {
            row->hide();
            row->deleteLater();
        }
    }
    leaving_.clear();

    const bool same = rows.size() == rows_.size()
        && std::equal(rows.begin(), rows.end(), rows_.begin(),
            [](QWidget* row, const QPointer<QWidget>& last) { return row == last.data(); });
    if (same && !stale_)
        return;
    park(rows);
    rows_.assign(rows.begin(), rows.end());
    stale_ = false;
    arrange(anchor_, rows);
}

void FocusOrder::handOver(const std::vector<QWidget*>& rows)
{
    QWidget* focus = anchor_.window()->focusWidget();
    if (!focus)
        return;
    auto staying = [&rows](const QWidget* row) { return std::find(rows.begin(), rows.end(), row) != rows.end(); };
    // Most calls end here: the keyboard is outside the list, or in a row that stays.
    auto holds = [focus](const QPointer<QWidget>& row) { return within(row, focus); };
    auto holder = std::find_if(rows_.begin(), rows_.end(), holds);
    const bool inLeaving = std::any_of(leaving_.begin(), leaving_.end(), holds);
    if ((holder == rows_.end() || staying(*holder)) && !inLeaving)
        return;

    std::vector<QWidget*> gone;
    for (const QPointer<QWidget>& row : rows_)
        if (row && !staying(row))
            gone.push_back(row);
    for (const auto& left : { std::cref(leaving_), std::cref(parked_) })
        for (const QPointer<QWidget>& row : left.get())
            if (row)
                gone.push_back(row);
    QWidget* target = nullptr;
    if (holder != rows_.end() && !staying(*holder)) {
        const std::size_t from = std::size_t(holder - rows_.begin());
        for (std::size_t i = from + 1; !target && i < rows_.size(); ++i)
            if (rows_[i] && staying(rows_[i]))
                target = sameKindIn(rows_[i], focus, rows_[from]);
        for (std::size_t i = from; !target && i-- > 0;)
            if (rows_[i] && staying(rows_[i]))
                target = sameKindIn(rows_[i], focus, rows_[from]);
    }
    if (!target)
        target = neighbour(focus, gone);
    if (target)
        moveFocus(*target);
}

void FocusOrder::park(const std::vector<QWidget*>& rows)
{
    auto listed = [&rows](const QWidget* row) { return std::find(rows.begin(), rows.end(), row) != rows.end(); };
    std::erase_if(parked_, [&](const QPointer<QWidget>& row) {
        if (row && listed(row))
            setParked(*row, false);
        return !row || listed(row);
    });
    for (const QPointer<QWidget>& row : rows_) {
        if (row && !row->isHidden() && !listed(row)) {
            setParked(*row, true);
            parked_.push_back(row);
        }
    }
}

// The control in `row` of the kind `focus` is in `from`, the same one of that kind where it
// has several (the volume slider of the next application for the one whose row went).
QWidget* FocusOrder::sameKindIn(QWidget* row, const QWidget* focus, QWidget* from)
{
    if (prepare_)
        prepare_(row);
    if (row->isHidden())
        return nullptr;
    const QString kind = kindOf(focus);
    int nth = nthOfKind(stopsIn(from), focus);
    QWidget* last = nullptr;
    for (QWidget* stop : stopsIn(row)) {
        if (kindOf(stop) != kind)
            continue;
        last = stop;
        if (nth-- == 0)
            return stop;
    }
    return last;
}

void FocusOrder::moveFocus(QWidget& target)
{
    target.setFocus(Qt::OtherFocusReason);
    for (QWidget* up = target.parentWidget(); up; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up)) {
            area->ensureWidgetVisible(&target);
            return;
        }
    }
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
