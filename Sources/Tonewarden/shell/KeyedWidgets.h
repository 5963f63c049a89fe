#pragma once

#include <QBoxLayout>
#include <QWidget>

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
    template <class Make, class Update>
    std::vector<Widget*> reconcile(const std::vector<std::string>& keys, QBoxLayout& layout, Make make, Update update)
    {
        std::map<std::string, Widget*> kept;
        std::vector<Widget*> order;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (kept.count(keys[i]))
                continue;
            Widget* widget;
            auto found = byKey_.find(keys[i]);
            if (found != byKey_.end()) {
                widget = found->second;
                byKey_.erase(found);
                update(widget, i);
            } else {
                widget = make(i);
            }
            kept[keys[i]] = widget;
            order.push_back(widget);
        }
        for (auto& [key, gone] : byKey_) {
            layout.removeWidget(gone);
            gone->hide();
            gone->deleteLater();
        }
        byKey_ = std::move(kept);

        bool sameOrder = layout.count() == int(order.size());
        for (int i = 0; sameOrder && i < layout.count(); ++i)
            sameOrder = layout.itemAt(i)->widget() == order[std::size_t(i)];
        if (!sameOrder) {
            for (Widget* widget : order)
                layout.removeWidget(widget);
            for (Widget* widget : order)
                layout.addWidget(widget);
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
};

} // namespace tw
