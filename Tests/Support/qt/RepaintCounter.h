#pragma once

#include <QEvent>
#include <QWidget>

#include <string>
#include <vector>

namespace tw::test {

// Records the paint events and layout requests a shown widget and its descendants get, by
// class and object name, so a test can say that a view handed a value it already shows
// does neither. Freeze the animation clock first, so no frame paints either.
class RepaintCounter final : public QObject {
public:
    explicit RepaintCounter(QWidget& root)
    {
        watch(&root);
        for (QWidget* child : root.findChildren<QWidget*>())
            watch(child);
    }

    const std::vector<std::string>& paints() const { return paints_; }
    const std::vector<std::string>& layouts() const { return layouts_; }
    void clear()
    {
        paints_.clear();
        layouts_.clear();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            paints_.push_back(describe(watched));
        else if (event->type() == QEvent::LayoutRequest)
            layouts_.push_back(describe(watched));
        return false;
    }

private:
    void watch(QWidget* widget) { widget->installEventFilter(this); }

    static std::string describe(const QObject* object)
    {
        return std::string(object->metaObject()->className()) + " " + object->objectName().toStdString();
    }

    std::vector<std::string> paints_;
    std::vector<std::string> layouts_;
};

} // namespace tw::test
