#pragma once

#include "Tonewarden/design/FocusOrder.h"

#include <QBoxLayout>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace tw {

// The child widgets of a list, one per key (bundle ID, tab ID), kept across refreshes: a
// refresh updates the widget of every key that stays, makes one for each new key and removes
// the widgets of keys that left, so nothing under the pointer is rebuilt. Main thread only.
template <class Widget>
class KeyedWidgets {
public:
    // Brings the widgets in line with `keys`, in that order (a repeated key counts once):
    // update(widget, index) for a kept key, make(index) for a new one. The widgets are laid out
    // in `layout` in key order; they move only when the order changed. Returns them in order.
    // The widget of a key that left is let go through `focus`, the list's focus order, which
    // deletes it once the keyboard is out of it (the list's next FocusOrder::follow()).
    template <class Make, class Update>
    std::vector<Widget*> reconcile(
        const std::vector<std::string>& keys, QBoxLayout& layout, FocusOrder& focus, Make make, Update update)
    {
        return reconcile(keys, layout, make, update, [&focus](Widget* gone) { focus.letGo(gone); }, [](Widget*) {});
    }

    // As above, but the widget of a key that left is handed to leave(widget), which owns it
    // from then on: it may stay in the layout, where it keeps its place, while it goes. A key
    // that comes back while its widget is still in the layout gets that widget again, handed
    // to revive(widget) and then to update(), so a key never has two widgets; once its owner
    // has taken it out of the layout, the widget is gone for good.
    template <class Make, class Update, class Leave, class Revive>
    std::vector<Widget*> reconcile(const std::vector<std::string>& keys, QBoxLayout& layout, Make make, Update update,
        Leave leave, Revive revive)
    {
        std::erase_if(leaving_, [&layout](const auto& entry) { return !entry.second || layout.indexOf(entry.second) < 0; });
        std::map<std::string, Widget*> kept;
        std::vector<Widget*> order;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (kept.count(keys[i]))
                continue;
            Widget* widget;
            auto found = byKey_.find(keys[i]);
            auto back = leaving_.find(keys[i]);
            if (found != byKey_.end()) {
                widget = found->second;
                byKey_.erase(found);
                update(widget, i);
            } else if (back != leaving_.end()) {
                widget = back->second;
                leaving_.erase(back);
                revive(widget);
                update(widget, i);
            } else {
                widget = make(i);
            }
            kept[keys[i]] = widget;
            order.push_back(widget);
        }
        for (auto& [key, gone] : byKey_) {
            leaving_[key] = gone;
            leave(gone);
        }
        byKey_ = std::move(kept);

        // Widgets on their way out keep their places and take no part in the order.
        std::vector<QWidget*> laidOut;
        for (int i = 0; i < layout.count(); ++i) {
            QWidget* widget = layout.itemAt(i)->widget();
            if (widget && std::find(order.begin(), order.end(), widget) != order.end())
                laidOut.push_back(widget);
        }
        bool sameOrder = laidOut.size() == order.size();
        for (std::size_t i = 0; sameOrder && i < laidOut.size(); ++i)
            sameOrder = laidOut[i] == order[i];
        if (!sameOrder) {
            // Each widget goes right after the one before it in key order, unless it already
            // stands later; a widget on its way out stays next to its old neighbours.
            int next = 0;
            for (Widget* widget : order) {
                int at = layout.indexOf(widget);
                if (at < next) {
                    if (at >= 0) {
                        layout.removeWidget(widget);
                        --next;
                    }
                    layout.insertWidget(next, widget);
                    at = next;
                }
                next = at + 1;
            }
        }
        return order;
    }

    Widget* find(const std::string& key) const
    {
        auto found = byKey_.find(key);
        return found == byKey_.end() ? nullptr : found->second;
    }
    // The widgets in layout order.
    static std::vector<Widget*> inOrder(const QBoxLayout& layout)
    {
        std::vector<Widget*> out;
        for (int i = 0; i < layout.count(); ++i)
            if (auto* widget = dynamic_cast<Widget*>(layout.itemAt(i)->widget()))
                out.push_back(widget);
        return out;
    }

private:
    std::map<std::string, Widget*> byKey_;
    // Widgets of keys that left, while they may still be in the layout.
    std::map<std::string, QPointer<Widget>> leaving_;
};

} // namespace tw
