#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace tw {

// Runs a view's refresh once per event-loop turn however many change signals arrive in it,
// so several properties assigned together update the view once. Main thread only.
class CoalescedRefresh final : public QObject {
    Q_OBJECT
public:
    CoalescedRefresh(std::function<void()> refresh, QObject* parent);

    // Asks for a refresh on the next turn of the event loop.
    void request();
    bool isPending() const { return timer_.isActive(); }
    // Runs a pending refresh now.
    void flush();

private:
    std::function<void()> refresh_;
    QTimer timer_;
};

} // namespace tw
