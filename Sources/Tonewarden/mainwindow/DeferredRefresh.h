#pragma once

#include <QObject>

#include <functional>

namespace tw {

// Folds many change signals into one refresh on the next turn of the event loop, so a burst
// of model changes redraws a view once. Main thread only.
class DeferredRefresh final : public QObject {
    Q_OBJECT

public:
    DeferredRefresh(std::function<void()> refresh, QObject* parent);

    // Asks for a refresh; several requests before it runs give one.
    void request();
    bool isPending() const { return pending_; }
    // Runs a pending refresh now (tests, and views that must be current before acting).
    void flush();

private:
    std::function<void()> refresh_;
    bool pending_ = false;
};

} // namespace tw
